#include "import/kvuniversalimport.h"

// Placeholders until the diagnostic package copies headers and data lines.
void KVUniversalImport::EchoHeader() {}
void KVUniversalImport::EchoDataLine() {}
