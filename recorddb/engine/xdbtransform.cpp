/*
 * Defines the hook's destructor out of line, because every implementation's destructor calls it.
 */
#include "recorddb/engine/xdbtransform.h"

XDBTransform::~XDBTransform() = default;
