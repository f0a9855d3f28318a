// Version information shared by every program's resources: the version
// from the build's generated header, and the copyright.
#include "sorvika_version.h"
#define SORVIKA_COPYRIGHT "Copyright (C) 2026 the Sorvika developers"
