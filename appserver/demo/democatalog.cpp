/*
 * Supplies the fixed content of a demonstration database: two companies with their trees of units,
 * and the posts, roles, code lists, people's names and program names that go with them. Rows refer
 * to one another by value, not by pointer: a unit's HeadKind leads through headPost() to a head
 * post, whose codes lead on to a level and a role. No code here checks these links, so a code
 * changed in one table must be changed wherever it is repeated. Apart from the two unit builders,
 * which return by value, the functions return references to constant data built on first use, so
 * they can be called in any order.
 */
#include "democatalog.h"

namespace quorva::appserver::demo {

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the unit tree of the first company as a flat list. There are no parent references: the
// leading number is the depth, and the position of a row tells which unit it belongs to.
// companies() calls this while filling its static list, so it runs once.
QList<UnitDef> instituteUnits()
{
    using K = HeadKind;
    // Order carries meaning here: a row of depth 3 belongs to the nearest row of depth 2 above it.
    // Grupo de Contratación, for example, falls under Secretaría General, and División de Nómina
    // under Subdirección de Talento Humano. Moving a row past a depth 2 row, or sorting the list,
    // would silently change its parent. The head kind cannot be worked out from the depth, as
    // OfficeHead occurs at depth 2 (Oficina Jurídica) and at depth 3 (Oficina de Proyectos), so it
    // is given per row.
    return {
        {1, u"Dirección General"_s, u"Director General"_s, K::Director},
        {2, u"Secretaría General"_s, u"Secretario General"_s, K::DeputyDirector},
        {3, u"Grupo de Gestión Documental"_s, u"Coordinador del Grupo de Gestión Documental"_s,
         K::Coordinator},
        {3, u"Grupo de Atención al Usuario"_s, u"Coordinador del Grupo de Atención al Usuario"_s,
         K::Coordinator},
        {3, u"Grupo de Contratación"_s, u"Coordinador del Grupo de Contratación"_s, K::Coordinator},
        {3, u"Grupo de Comunicaciones"_s, u"Coordinador del Grupo de Comunicaciones"_s, K::Coordinator},
        {2, u"Subdirección Administrativa y Financiera"_s, u"Subdirector Administrativo y Financiero"_s,
         K::DeputyDirector},
        {3, u"División de Presupuesto"_s, u"Jefe de la División de Presupuesto"_s, K::DivisionHead},
        {3, u"División de Contabilidad"_s, u"Jefe de la División de Contabilidad"_s, K::DivisionHead},
        {3, u"División de Tesorería"_s, u"Jefe de la División de Tesorería"_s, K::DivisionHead},
        {3, u"División de Cartera"_s, u"Jefe de la División de Cartera"_s, K::DivisionHead},
        {3, u"División de Compras y Suministros"_s, u"Jefe de la División de Compras y Suministros"_s,
         K::DivisionHead},
        {3, u"División de Servicios Generales"_s, u"Jefe de la División de Servicios Generales"_s,
         K::DivisionHead},
        {2, u"Subdirección de Talento Humano"_s, u"Subdirector de Talento Humano"_s, K::DeputyDirector},
        {3, u"División de Nómina"_s, u"Jefe de la División de Nómina"_s, K::DivisionHead},
        {3, u"División de Selección y Vinculación"_s, u"Jefe de la División de Selección y Vinculación"_s,
         K::DivisionHead},
        {3, u"División de Bienestar y Capacitación"_s, u"Jefe de la División de Bienestar y Capacitación"_s,
         K::DivisionHead},
        {3, u"División de Seguridad y Salud en el Trabajo"_s,
         u"Jefe de la División de Seguridad y Salud en el Trabajo"_s, K::DivisionHead},
        {3, u"División de Historias Laborales"_s, u"Jefe de la División de Historias Laborales"_s,
         K::DivisionHead},
        {2, u"Subdirección de Planeación"_s, u"Subdirector de Planeación"_s, K::DeputyDirector},
        {3, u"Oficina de Proyectos"_s, u"Jefe de la Oficina de Proyectos"_s, K::OfficeHead},
        {3, u"Oficina de Estadística"_s, u"Jefe de la Oficina de Estadística"_s, K::OfficeHead},
        {3, u"Oficina de Tecnologías de la Información"_s,
         u"Jefe de la Oficina de Tecnologías de la Información"_s, K::OfficeHead},
        {3, u"Oficina de Gestión de Calidad"_s, u"Jefe de la Oficina de Gestión de Calidad"_s, K::OfficeHead},
        {3, u"Oficina de Innovación"_s, u"Jefe de la Oficina de Innovación"_s, K::OfficeHead},
        {2, u"Subdirección de Servicios al Ciudadano"_s, u"Subdirector de Servicios al Ciudadano"_s,
         K::DeputyDirector},
        {3, u"Regional Norte"_s, u"Director de la Regional Norte"_s, K::RegionalDirector},
        {3, u"Regional Sur"_s, u"Director de la Regional Sur"_s, K::RegionalDirector},
        {3, u"Regional Oriente"_s, u"Director de la Regional Oriente"_s, K::RegionalDirector},
        {3, u"Regional Occidente"_s, u"Director de la Regional Occidente"_s, K::RegionalDirector},
        {3, u"Regional Centro"_s, u"Director de la Regional Centro"_s, K::RegionalDirector},
        {3, u"Regional Costa"_s, u"Director de la Regional Costa"_s, K::RegionalDirector},
        {3, u"Centro de Atención Telefónica"_s, u"Coordinador del Centro de Atención Telefónica"_s,
         K::Coordinator},
        {2, u"Oficina Jurídica"_s, u"Jefe de la Oficina Jurídica"_s, K::OfficeHead},
        {3, u"Grupo de Defensa Judicial"_s, u"Coordinador del Grupo de Defensa Judicial"_s, K::Coordinator},
        {3, u"Grupo de Conceptos y Normativa"_s, u"Coordinador del Grupo de Conceptos y Normativa"_s,
         K::Coordinator},
        {3, u"Grupo de Cobro Coactivo"_s, u"Coordinador del Grupo de Cobro Coactivo"_s, K::Coordinator},
        {2, u"Oficina de Control Interno"_s, u"Jefe de la Oficina de Control Interno"_s, K::OfficeHead},
        {3, u"Grupo de Auditoría de Gestión"_s, u"Coordinador del Grupo de Auditoría de Gestión"_s,
         K::Coordinator},
        {3, u"Grupo de Auditoría Financiera"_s, u"Coordinador del Grupo de Auditoría Financiera"_s,
         K::Coordinator},
    };
}

// Builds the tree of the second company under the same depth and order rules as instituteUnits().
// It is the smaller one: thirteen units, with three branches of three units each below the root.
QList<UnitDef> waterUnits()
{
    using K = HeadKind;
    // The kind, not the wording of the title, selects the head post. Gerente Técnico is a
    // DeputyDirector, so headPost() gives post 1003, whose own name is Subdirector; only the root
    // uses Manager, which leads to post 1002. Copying a row therefore means checking its kind as
    // well as its two texts.
    return {
        {1, u"Gerencia General"_s, u"Gerente General"_s, K::Manager},
        {2, u"Gerencia Técnica"_s, u"Gerente Técnico"_s, K::DeputyDirector},
        {3, u"División de Distribución de Agua Potable"_s,
         u"Jefe de la División de Distribución de Agua Potable"_s, K::DivisionHead},
        {3, u"División de Tratamiento de Aguas"_s, u"Jefe de la División de Tratamiento de Aguas"_s,
         K::DivisionHead},
        {3, u"División de Mantenimiento de Redes"_s, u"Jefe de la División de Mantenimiento de Redes"_s,
         K::DivisionHead},
        {2, u"Gerencia Comercial"_s, u"Gerente Comercial"_s, K::DeputyDirector},
        {3, u"División de Facturación"_s, u"Jefe de la División de Facturación"_s, K::DivisionHead},
        {3, u"División de Atención al Cliente"_s, u"Jefe de la División de Atención al Cliente"_s,
         K::DivisionHead},
        {3, u"División de Recaudo"_s, u"Jefe de la División de Recaudo"_s, K::DivisionHead},
        {2, u"Gerencia Administrativa"_s, u"Gerente Administrativo"_s, K::DeputyDirector},
        {3, u"Oficina de Talento Humano"_s, u"Jefe de la Oficina de Talento Humano"_s, K::OfficeHead},
        {3, u"Oficina de Contabilidad y Presupuesto"_s, u"Jefe de la Oficina de Contabilidad y Presupuesto"_s,
         K::OfficeHead},
        {3, u"Oficina de Sistemas"_s, u"Jefe de la Oficina de Sistemas"_s, K::OfficeHead},
    };
}

} // namespace

// Both companies with their unit trees embedded, so a caller gets the whole organisation from one
// list. The posts, roles and code lists are separate functions that take no company, which means
// they are common to both.
const QList<CompanyDef> &DemoCatalog::companies()
{
    // The initialiser runs on the first call only, and C++ guarantees that concurrent first
    // callers wait for it to finish. The two unit lists are built at that moment and then live
    // inside the company rows. The nine-digit numbers are written as double literals; a double
    // holds integers of that size exactly. The second and fifth fields are independent texts: they
    // are equal in the first row but differ in the second, so neither may be derived from the
    // other. The .example domains are reserved by standard and belong to nobody.
    static const QList<CompanyDef> list = {
        {1, u"ISPV"_s, u"Instituto de Servicios Públicos de Valmoral"_s, 899'990'417.0, u"ISPV"_s, 0x1F4E79,
         0xF2C14E, 75, false, u"ispv.example"_s, instituteUnits()},
        {2, u"AGUALTI"_s, u"Aguas del Altiplano S.A."_s, 900'412'358.0, u"AGUA"_s, 0x0B6E4F, 0xE8F1F2, 25,
         true, u"agualti.example"_s, waterUnits()},
    };
    // Returned by reference to the static list, so rows may be kept by pointer or reference for as
    // long as the program runs normally, but not used from destructors that run after the list is
    // destroyed at exit.
    return list;
}

// The ordinary posts, as opposed to those that head a unit, which are in headPosts(). Codes here
// run from 2001 to 2502 and there from 1001 to 1007, so both sets can be stored together without a
// clash.
const QList<PostDef> &DemoCatalog::posts()
{
    // The code and the level agree by convention: 20xx has level 01, 21xx has 02, and so on up to
    // 25xx with 06. The amounts rise with the level and the bands do not overlap: level 01 ends at
    // 1'510'000 and level 02 starts at 1'830'000. A new post should keep to both patterns. The
    // trailing true is given only on the five waterworks posts, such as Fontanero; the other rows
    // leave that field to its default.
    static const QList<PostDef> list = {
        {u"2001"_s, u"Auxiliar de Servicios Generales"_s, u"01"_s, 1'420'000, 6},
        {u"2002"_s, u"Conductor"_s, u"01"_s, 1'480'000, 4},
        {u"2003"_s, u"Operario de Mantenimiento"_s, u"01"_s, 1'450'000, 4},
        {u"2004"_s, u"Fontanero"_s, u"01"_s, 1'510'000, 10, true},
        {u"2005"_s, u"Lector de Medidores"_s, u"01"_s, 1'440'000, 8, true},
        {u"2101"_s, u"Auxiliar Administrativo"_s, u"02"_s, 1'860'000, 12},
        {u"2102"_s, u"Secretario Ejecutivo"_s, u"02"_s, 1'920'000, 6},
        {u"2103"_s, u"Recepcionista"_s, u"02"_s, 1'830'000, 3},
        {u"2104"_s, u"Operador de Planta"_s, u"02"_s, 2'010'000, 8, true},
        {u"2201"_s, u"Técnico Administrativo"_s, u"03"_s, 2'540'000, 10},
        {u"2202"_s, u"Técnico en Sistemas"_s, u"03"_s, 2'610'000, 5},
        {u"2203"_s, u"Técnico Operativo"_s, u"03"_s, 2'580'000, 5},
        {u"2204"_s, u"Técnico en Archivo"_s, u"03"_s, 2'490'000, 3},
        {u"2205"_s, u"Técnico de Redes Hidráulicas"_s, u"03"_s, 2'690'000, 6, true},
        {u"2301"_s, u"Profesional Universitario"_s, u"04"_s, 3'780'000, 10},
        {u"2302"_s, u"Contador"_s, u"04"_s, 3'850'000, 3},
        {u"2303"_s, u"Abogado"_s, u"04"_s, 3'900'000, 3},
        {u"2304"_s, u"Ingeniero de Sistemas"_s, u"04"_s, 3'960'000, 3},
        {u"2305"_s, u"Psicólogo"_s, u"04"_s, 3'720'000, 2},
        {u"2306"_s, u"Economista"_s, u"04"_s, 3'800'000, 2},
        {u"2307"_s, u"Ingeniero Sanitario"_s, u"04"_s, 4'050'000, 4, true},
        {u"2401"_s, u"Profesional Especializado"_s, u"05"_s, 5'150'000, 6},
        {u"2402"_s, u"Auditor"_s, u"05"_s, 5'230'000, 2},
        {u"2403"_s, u"Ingeniero Especializado"_s, u"05"_s, 5'310'000, 2},
        {u"2404"_s, u"Abogado Especializado"_s, u"05"_s, 5'270'000, 2},
        {u"2501"_s, u"Asesor"_s, u"06"_s, 6'720'000, 3},
        {u"2502"_s, u"Asesor Jurídico"_s, u"06"_s, 6'840'000, 1},
    };
    // The last number of a row is between 1 and 12 here, whereas the posts inside headPosts() have
    // 0 in that place.
    return list;
}

// One row per kind of unit head, joining the kind to its post and to the code of its role in
// roles(). headPost() searches this list, so a kind must appear once: a second row for the same
// kind would never be found.
const QList<HeadPostDef> &DemoCatalog::headPosts()
{
    using K = HeadKind;
    // The inner braces build an ordinary post description, the same shape as a row of posts(),
    // with its last field left to the default. The 90xx code must exist in roles(), and the level
    // in the inner braces equals the level of that role: Subdirector has 06 and points to 9002,
    // which also has 06. Role numbers do not follow post numbers, as 1002 goes with 9007 and 1005
    // with 9004. Director must stay first, because headPost() falls back to the first row.
    static const QList<HeadPostDef> list = {
        {K::Director, {u"1001"_s, u"Director General"_s, u"07"_s, 12'800'000, 0}, u"28"_s, u"9001"_s, true},
        {K::Manager, {u"1002"_s, u"Gerente General"_s, u"07"_s, 11'900'000, 0}, u"27"_s, u"9007"_s, true},
        {K::DeputyDirector, {u"1003"_s, u"Subdirector"_s, u"06"_s, 8'400'000, 0}, u"24"_s, u"9002"_s, true},
        {K::OfficeHead, {u"1004"_s, u"Jefe de Oficina"_s, u"05"_s, 6'900'000, 0}, u"21"_s, u"9003"_s, true},
        {K::DivisionHead,
         {u"1005"_s, u"Jefe de División"_s, u"05"_s, 6'350'000, 0},
         u"20"_s,
         u"9004"_s,
         false},
        {K::RegionalDirector,
         {u"1006"_s, u"Director Regional"_s, u"05"_s, 6'600'000, 0},
         u"20"_s,
         u"9006"_s,
         false},
        {K::Coordinator,
         {u"1007"_s, u"Coordinador de Grupo"_s, u"05"_s, 5'800'000, 0},
         u"18"_s,
         u"9005"_s,
         false},
    };
    return list;
}

// Finds the head post for a unit's kind by walking headPosts() from the top. The result refers
// into that static list, so it stays valid after the call and nothing is copied.
const HeadPostDef &DemoCatalog::headPost(HeadKind kind)
{
    // A linear search is enough for seven rows. Coordinator, the last one, is found after seven
    // comparisons and gives post 1007 with role 9005.
    for (const HeadPostDef &def : headPosts()) {
        if (def.kind == kind)
            return def;
    }
    // Reached only for a kind that has no row, which then gets the Director post, 1001, without
    // any error. A new HeadKind value therefore needs its own row in headPosts(), or its units
    // would appear to be headed by a general director. constFirst() requires a list that is not
    // empty, which the fixed table ensures.
    return headPosts().constFirst();
}

// The roles that head posts refer to, plus one that stands alone. Codes 9001 to 9007 are each
// named by one row of headPosts(); 9008 is named by none and is also the only row with false in
// the fourth field.
const QList<RoleDef> &DemoCatalog::roles()
{
    // The fifth field is a single sentence of purpose and the last a nested list of duties. The
    // number of duties varies, from four for 9001 down to one for 9008, so code reading them must
    // go by the size of the list.
    static const QList<RoleDef> list = {
        {u"9001"_s,
         u"Rol de Dirección General"_s,
         u"07"_s,
         true,
         u"Dirigir la entidad y orientar su gestión al cumplimiento de la misión institucional."_s,
         {u"Formular las políticas y los planes estratégicos de la entidad."_s,
          u"Representar legalmente a la entidad ante autoridades y terceros."_s,
          u"Aprobar el presupuesto anual y vigilar su ejecución."_s,
          u"Designar a los responsables de las dependencias."_s}},
        {u"9002"_s,
         u"Rol de Subdirección"_s,
         u"06"_s,
         true,
         u"Dirigir el área a su cargo y responder por sus resultados ante la dirección."_s,
         {u"Planear, organizar y controlar los procesos del área."_s,
          u"Proponer a la dirección los planes de acción del área."_s,
          u"Evaluar el desempeño de los servidores a su cargo."_s,
          u"Rendir informes periódicos de gestión."_s}},
        {u"9003"_s,
         u"Rol de Jefatura de Oficina"_s,
         u"05"_s,
         true,
         u"Coordinar la oficina y asegurar la calidad técnica de sus productos."_s,
         {u"Distribuir y supervisar las tareas de la oficina."_s,
          u"Emitir conceptos técnicos en los asuntos de su competencia."_s,
          u"Atender los requerimientos de los organismos de control."_s}},
        {u"9004"_s,
         u"Rol de Jefatura de División"_s,
         u"05"_s,
         true,
         u"Dirigir la división y garantizar la oportunidad de los servicios que presta."_s,
         {u"Programar las actividades de la división y hacer su seguimiento."_s,
          u"Revisar y firmar los documentos que produce la división."_s,
          u"Proponer mejoras a los procedimientos de la división."_s}},
        {u"9005"_s,
         u"Rol de Coordinación de Grupo"_s,
         u"05"_s,
         true,
         u"Coordinar el grupo de trabajo y asegurar el cumplimiento de sus metas."_s,
         {u"Asignar las tareas del grupo y controlar su avance."_s, u"Consolidar los informes del grupo."_s}},
        {u"9006"_s,
         u"Rol de Dirección Regional"_s,
         u"05"_s,
         true,
         u"Dirigir la regional y llevar los servicios de la entidad a su territorio."_s,
         {u"Ejecutar en la regional los planes de la entidad."_s,
          u"Atender a las autoridades y comunidades de la región."_s,
          u"Administrar los recursos asignados a la regional."_s}},
        {u"9007"_s,
         u"Rol de Gerencia"_s,
         u"07"_s,
         true,
         u"Dirigir la empresa y garantizar la prestación continua del servicio."_s,
         {u"Fijar las metas de servicio y de calidad del agua."_s,
          u"Presentar a la junta directiva los estados financieros."_s,
          u"Suscribir los contratos de la empresa."_s}},
        {u"9008"_s,
         u"Rol de Supervisión de Contratos"_s,
         u"04"_s,
         false,
         u"Vigilar la ejecución de los contratos asignados."_s,
         {u"Verificar el cumplimiento de las obligaciones contractuales."_s}},
    };
    return list;
}

// The level codes that posts(), headPosts() and roles() repeat as plain text. Removing or
// renumbering one here leaves those rows pointing at nothing.
const QList<CodeName> &DemoCatalog::levels()
{
    // Ordinary posts use 01 to 06, while 07 occurs only with the two top head posts and their
    // roles. The codes are strings, so the leading zero is part of the value: "1" would not match
    // "01".
    static const QList<CodeName> list = {
        {u"01"_s, u"Auxiliar"_s},
        {u"02"_s, u"Asistencial"_s},
        {u"03"_s, u"Técnico"_s},
        {u"04"_s, u"Profesional"_s},
        {u"05"_s, u"Profesional Especializado"_s},
        {u"06"_s, u"Asesor"_s},
        {u"07"_s, u"Directivo"_s},
    };
    return list;
}

// Reuses CodeName for a flag instead of a label, unlike the other tables of that type, so the
// second field must not be shown as a name. A new kind needs "S" or "N" there.
const QList<CodeName> &DemoCatalog::positionKinds()
{
    // The name field holds IND_TICA: "S" for the career kind.
    static const QList<CodeName> list = {
        {u"CA"_s, u"S"_s}, // carrera administrativa
        {u"LN"_s, u"N"_s}, // libre nombramiento y remoción
        {u"PR"_s, u"N"_s}, // provisional
        {u"TE"_s, u"N"_s}, // temporal
    };
    return list;
}

// Codes 01 to 07 also occur in levels() with quite different meanings, so a code has to be looked
// up in its own table.
const QList<CodeName> &DemoCatalog::reasons()
{
    static const QList<CodeName> list = {
        {u"01"_s, u"Vacaciones del titular"_s},
        {u"02"_s, u"Licencia del titular"_s},
        {u"03"_s, u"Incapacidad del titular"_s},
        {u"04"_s, u"Comisión de servicios del titular"_s},
        {u"05"_s, u"Vacancia temporal del cargo"_s},
        {u"06"_s, u"Vacancia definitiva del cargo"_s},
        {u"07"_s, u"Encargo por necesidad del servicio"_s},
    };
    return list;
}

// Numbered from 51, clear of the codes 01 to 07 in reasons(), so the two sets can share one table
// or column and still be told apart.
const QList<CodeName> &DemoCatalog::endReasons()
{
    static const QList<CodeName> list = {
        {u"51"_s, u"Reintegro anticipado del titular"_s},
        {u"52"_s, u"Renuncia al encargo"_s},
        {u"53"_s, u"Decisión administrativa"_s},
    };
    return list;
}

// These concepts overlap in subject with reasons() but share no codes with it: a holiday is VAC
// here and 01 there. Nothing in the data ties the two together.
const QList<CodeName> &DemoCatalog::absenceConcepts()
{
    static const QList<CodeName> list = {
        {u"VAC"_s, u"Vacaciones"_s},
        {u"INC"_s, u"Incapacidad"_s},
        {u"LMA"_s, u"Licencia de maternidad"_s},
        {u"LPA"_s, u"Licencia de paternidad"_s},
        {u"LNR"_s, u"Licencia no remunerada"_s},
        {u"COM"_s, u"Comisión de servicios"_s},
        {u"CAL"_s, u"Calamidad doméstica"_s},
    };
    return list;
}

// Forty-eight given names, as many as in maleNames(), with no name in both lists.
const QStringList &DemoCatalog::femaleNames()
{
    static const QStringList list = {
        u"María"_s,     u"Ana"_s,     u"Lucía"_s,    u"Carmen"_s,    u"Laura"_s,     u"Marta"_s,
        u"Elena"_s,     u"Sofía"_s,   u"Isabel"_s,   u"Paula"_s,     u"Claudia"_s,   u"Patricia"_s,
        u"Rosa"_s,      u"Teresa"_s,  u"Beatriz"_s,  u"Adriana"_s,   u"Natalia"_s,   u"Gabriela"_s,
        u"Valentina"_s, u"Daniela"_s, u"Camila"_s,   u"Andrea"_s,    u"Juliana"_s,   u"Mónica"_s,
        u"Sandra"_s,    u"Liliana"_s, u"Diana"_s,    u"Alejandra"_s, u"Carolina"_s,  u"Verónica"_s,
        u"Silvia"_s,    u"Pilar"_s,   u"Inés"_s,     u"Raquel"_s,    u"Gloria"_s,    u"Esperanza"_s,
        u"Luz"_s,       u"Marina"_s,  u"Julia"_s,    u"Victoria"_s,  u"Irene"_s,     u"Nuria"_s,
        u"Ángela"_s,    u"Rocío"_s,   u"Consuelo"_s, u"Amparo"_s,    u"Margarita"_s, u"Susana"_s,
    };
    return list;
}

// Kept apart from femaleNames() so that a given name can be chosen to suit the sex of a person.
// Any code that picks by position will produce different people if an entry is inserted, removed
// or moved.
const QStringList &DemoCatalog::maleNames()
{
    static const QStringList list = {
        u"José"_s,      u"Juan"_s,     u"Carlos"_s,    u"Luis"_s,      u"Antonio"_s, u"Manuel"_s,
        u"Francisco"_s, u"Javier"_s,   u"Miguel"_s,    u"Pedro"_s,     u"Jorge"_s,   u"Andrés"_s,
        u"Fernando"_s,  u"Ricardo"_s,  u"Alejandro"_s, u"Diego"_s,     u"Sergio"_s,  u"Pablo"_s,
        u"Rafael"_s,    u"Eduardo"_s,  u"Alberto"_s,   u"Gustavo"_s,   u"Hernán"_s,  u"Óscar"_s,
        u"Raúl"_s,      u"Mauricio"_s, u"Felipe"_s,    u"Santiago"_s,  u"Tomás"_s,   u"Gabriel"_s,
        u"Martín"_s,    u"Daniel"_s,   u"Álvaro"_s,    u"Ignacio"_s,   u"Enrique"_s, u"Héctor"_s,
        u"Rubén"_s,     u"Víctor"_s,   u"Mario"_s,     u"Julio"_s,     u"Ramón"_s,   u"Esteban"_s,
        u"Germán"_s,    u"Iván"_s,     u"Nicolás"_s,   u"Sebastián"_s, u"Camilo"_s,  u"Jaime"_s,
    };
    return list;
}

// One list of 111 surnames for everybody. It is longer than the lists of given names, so an index
// or modulus taken from one of those does not cover it.
const QStringList &DemoCatalog::surnames()
{
    // Martín, Santiago and Esteban are also in maleNames(), so a text alone does not show whether
    // it is a given name or a surname. Near twins such as Díaz and Díez, or Jiménez and Giménez,
    // are separate entries and not duplicates.
    static const QStringList list = {
        u"García"_s,    u"Rodríguez"_s, u"González"_s, u"Fernández"_s, u"López"_s,     u"Martínez"_s,
        u"Sánchez"_s,   u"Pérez"_s,     u"Gómez"_s,    u"Martín"_s,    u"Jiménez"_s,   u"Ruiz"_s,
        u"Hernández"_s, u"Díaz"_s,      u"Moreno"_s,   u"Muñoz"_s,     u"Álvarez"_s,   u"Romero"_s,
        u"Alonso"_s,    u"Gutiérrez"_s, u"Navarro"_s,  u"Torres"_s,    u"Domínguez"_s, u"Vázquez"_s,
        u"Ramos"_s,     u"Gil"_s,       u"Ramírez"_s,  u"Serrano"_s,   u"Blanco"_s,    u"Molina"_s,
        u"Morales"_s,   u"Suárez"_s,    u"Ortega"_s,   u"Delgado"_s,   u"Castro"_s,    u"Ortiz"_s,
        u"Rubio"_s,     u"Marín"_s,     u"Sanz"_s,     u"Núñez"_s,     u"Iglesias"_s,  u"Medina"_s,
        u"Garrido"_s,   u"Cortés"_s,    u"Castillo"_s, u"Santos"_s,    u"Lozano"_s,    u"Guerrero"_s,
        u"Cano"_s,      u"Prieto"_s,    u"Méndez"_s,   u"Cruz"_s,      u"Calvo"_s,     u"Gallego"_s,
        u"Vidal"_s,     u"León"_s,      u"Márquez"_s,  u"Herrera"_s,   u"Peña"_s,      u"Flores"_s,
        u"Cabrera"_s,   u"Campos"_s,    u"Vega"_s,     u"Fuentes"_s,   u"Carrasco"_s,  u"Díez"_s,
        u"Caballero"_s, u"Reyes"_s,     u"Nieto"_s,    u"Aguilar"_s,   u"Pascual"_s,   u"Santana"_s,
        u"Herrero"_s,   u"Montero"_s,   u"Lorenzo"_s,  u"Hidalgo"_s,   u"Giménez"_s,   u"Ibáñez"_s,
        u"Ferrer"_s,    u"Durán"_s,     u"Santiago"_s, u"Benítez"_s,   u"Mora"_s,      u"Vicente"_s,
        u"Vargas"_s,    u"Arias"_s,     u"Carmona"_s,  u"Crespo"_s,    u"Román"_s,     u"Pastor"_s,
        u"Soto"_s,      u"Sáez"_s,      u"Velasco"_s,  u"Moya"_s,      u"Soler"_s,     u"Parra"_s,
        u"Esteban"_s,   u"Bravo"_s,     u"Gallardo"_s, u"Rojas"_s,     u"Pardo"_s,     u"Quintero"_s,
        u"Restrepo"_s,  u"Salazar"_s,   u"Cárdenas"_s, u"Ospina"_s,    u"Valencia"_s,  u"Acosta"_s,
        u"Mejía"_s,     u"Zapata"_s,    u"Londoño"_s,
    };
    return list;
}

// Pairs a program name with a page file name, so here the second field of CodeName is neither a
// label nor a flag.
const QList<CodeName> &DemoCatalog::programs()
{
    // In all six rows the file name is the program name in lower case with ".htm" added: QNmEasig
    // gives qnmeasig.htm. Both are written out in full, so renaming a program means editing both
    // texts.
    static const QList<CodeName> list = {
        {u"QNmEasig"_s, u"qnmeasig.htm"_s}, {u"QNmContr"_s, u"qnmcontr.htm"_s},
        {u"QBiEmple"_s, u"qbiemple.htm"_s}, {u"QNmJedes"_s, u"qnmjedes.htm"_s},
        {u"QBicargo"_s, u"qbicargo.htm"_s}, {u"QNmMdeja"_s, u"qnmmdeja.htm"_s},
    };
    return list;
}

} // namespace quorva::appserver::demo
