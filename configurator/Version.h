// Version: the settings program's version information, in one place for
// the About box, the ELF note of the binary (VersionInfo.cpp) and the
// desktop entry.
#pragma once

#define QUILLET_FILE_VERSION "1.0.0.1"
#define QUILLET_PRODUCT_VERSION "1.0.0.1"
#define QUILLET_COMMENTS "Configurator for Quillet Conduits"
#define QUILLET_FILE_DESCRIPTION "Quillet Application"
#define QUILLET_PRODUCT_NAME "Quillet Application"
#define QUILLET_INTERNAL_NAME "Quillet"
#define QUILLET_ORIGINAL_FILENAME "Quillet.EXE"
