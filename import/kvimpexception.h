#pragma once
// The import's exceptions. Each is an XException (so every handler of the core library's failures
// also catches them) with the message and the operating-system code 0.
//
//   EKVImpWarning     a line, directive or header that the import reports and reads past
//   EKVImpError       a line or header that fails; reading goes on with the next line
//   EKVImpFatalError  the import of the school stops
//   EKVImpFileRefused a file the import must not read (it asks for a newer program): its reading
//                     stops, and the file is not read whole
//   EKVImpException   any other failure of the import (a data line re-throws its failure as
//                     one; the diagnostic package's writer raises it for a locked file)
#include "core/xexception.h"

class EKVImpException : public XException {
public:
    // A null message is taken as the empty text.
    explicit EKVImpException(const char* message, int osError = 0);
    ~EKVImpException() override;
};

class EKVImpWarning : public EKVImpException {
public:
    explicit EKVImpWarning(const char* message);
    ~EKVImpWarning() override;
};

class EKVImpError : public EKVImpException {
public:
    explicit EKVImpError(const char* message);
    ~EKVImpError() override;
};

class EKVImpFatalError : public EKVImpException {
public:
    explicit EKVImpFatalError(const char* message);
    ~EKVImpFatalError() override;
};

class EKVImpFileRefused : public EKVImpException {
public:
    explicit EKVImpFileRefused(const char* message);
    ~EKVImpFileRefused() override;
};
