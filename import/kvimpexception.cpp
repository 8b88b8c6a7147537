#include "import/kvimpexception.h"

// The destructors are defined here so that each class has one home for its type information.

EKVImpException::EKVImpException(const char* message, int osError) : XException(message, osError) {}
EKVImpException::~EKVImpException() = default;

EKVImpWarning::EKVImpWarning(const char* message) : EKVImpException(message) {}
EKVImpWarning::~EKVImpWarning() = default;

EKVImpError::EKVImpError(const char* message) : EKVImpException(message) {}
EKVImpError::~EKVImpError() = default;

EKVImpFatalError::EKVImpFatalError(const char* message) : EKVImpException(message) {}
EKVImpFatalError::~EKVImpFatalError() = default;

EKVImpFileRefused::EKVImpFileRefused(const char* message) : EKVImpException(message) {}
EKVImpFileRefused::~EKVImpFileRefused() = default;
