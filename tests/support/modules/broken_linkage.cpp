// Libraries that are not whole gauge modules, built without the frame: one
// without `Linkage` (WITHOUT_LINKAGE), one without `ImportTable`
// (WITHOUT_IMPORT_TABLE), and one whose gauge list is empty (neither).
#include "gauge_records.h"

extern "C" {

#if !defined(WITHOUT_LINKAGE)
struct Linkage Linkage = {
    .module_kind = MODULE_KIND,
    .gauges = {nullptr, nullptr},
};
#endif

#if !defined(WITHOUT_IMPORT_TABLE)
struct ImportTable ImportTable = {
    .entries = {{PANEL_SERVICES_ID, nullptr}, {0, nullptr}},
};
#endif
}
