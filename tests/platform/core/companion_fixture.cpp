// A companion library for the loader's tests. Each build reports its own name and counts calls in its
// own static state, so a test can tell which file was loaded and whether a handle was shared.

extern "C" {

__attribute__((visibility("default"))) const char *QVePruebaOrigen()
{
    return QVE_PRUEBA_ORIGEN;
}

__attribute__((visibility("default"))) int QVePruebaContador()
{
    static int calls = 0;
    return ++calls;
}

} // extern "C"
