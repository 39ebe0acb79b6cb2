#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <string>

namespace mzsf {

// Root of every failure the system raises. Each class answers its own name, which the
// start-up failure box prints, and remembers where in the executable it was raised.
class Exception : public std::exception {
public:
    explicit Exception(QString message = {});
    ~Exception() override;

    virtual const char *className() const { return "Exception"; }
    const QString &message() const { return m_message; }
    void setMessage(const QString &message);
    const char *what() const noexcept override { return m_what.c_str(); }

    // Offset of the raising code from the start of the module that holds it; 0 when unknown.
    std::uintptr_t codeAddress() const { return m_codeAddress; }
    // File name, without directory, of that module.
    const QString &moduleName() const { return m_moduleName; }

private:
    QString m_message;
    std::string m_what;
    std::uintptr_t m_codeAddress = 0;
    QString m_moduleName;
};

#define MZSF_EXCEPTION_CLASS(Name, Base)                         \
    class Name : public Base {                                   \
    public:                                                      \
        using Base::Base;                                        \
        const char *className() const override { return #Name; } \
    };

// Silent failure: the standard error display shows nothing for it.
MZSF_EXCEPTION_CLASS(EAbort, Exception)
MZSF_EXCEPTION_CLASS(EDatabaseError, Exception)
MZSF_EXCEPTION_CLASS(EConvertError, Exception)
MZSF_EXCEPTION_CLASS(EStreamError, Exception)
MZSF_EXCEPTION_CLASS(EFOpenError, EStreamError)
MZSF_EXCEPTION_CLASS(EReadError, EStreamError)
MZSF_EXCEPTION_CLASS(EOleError, Exception)

class EOleSysError : public EOleError {
public:
    EOleSysError(QString message, std::int32_t errorCode) : EOleError(std::move(message)), m_errorCode(errorCode) {}
    const char *className() const override { return "EOleSysError"; }
    std::int32_t errorCode() const { return m_errorCode; }

private:
    std::int32_t m_errorCode;
};

class EOleException : public EOleSysError {
public:
    EOleException(QString message, std::int32_t errorCode, QString source = {}, QString helpFile = {},
                  int helpContext = 0)
        : EOleSysError(std::move(message), errorCode), m_source(std::move(source)), m_helpFile(std::move(helpFile)),
          m_helpContext(helpContext)
    {
    }
    const char *className() const override { return "EOleException"; }
    const QString &source() const { return m_source; }
    const QString &helpFile() const { return m_helpFile; }
    int helpContext() const { return m_helpContext; }

private:
    QString m_source;
    QString m_helpFile;
    int m_helpContext;
};

// The system's text for an error code (errno values and the HRESULTs the layers use);
// empty when there is none.
QString systemErrorText(std::int32_t code);

} // namespace mzsf
