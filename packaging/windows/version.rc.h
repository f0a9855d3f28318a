// Version information shared by both programs' resources.
#define SORVIKA_VERSION_NUMBERS 1,0,0,0
#define SORVIKA_VERSION_TEXT "1.0"
#define SORVIKA_COPYRIGHT "Copyright (C) 2026 the Sorvika developers"
