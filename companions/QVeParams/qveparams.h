#pragma once

// QVeParams, the suite's program parameters, as a library loaded by file name (libQVeParams.so).
//
// SetParams keeps a text of parameters for the life of the process (null reads as empty); GetParams
// answers the text last kept, as null-terminated UTF-16 valid until the next SetParams. The master form
// reads them at creation and then hands over an empty text. GUI thread only, like its callers.
extern "C" {
using GetParamsFn = const char16_t *(*)();
using SetParamsFn = void (*)(const char16_t *params);
__attribute__((visibility("default"))) const char16_t *GetParams();
__attribute__((visibility("default"))) void SetParams(const char16_t *params);
}
