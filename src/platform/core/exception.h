#pragma once

#include <QString>
#include <exception>
#include <string>

namespace quorva {

// Every failure the user may see travels as an Exception carrying the suite's Spanish message; the
// operation that raised it ends there (a post, a delete, a button action). Subclasses only tell kinds
// apart where a caller reacts differently to them.
class Exception : public std::exception
{
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toStdString())
    {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A value could not be read as the requested type (text that is not a number, an invalid date).
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A variant of one kind was read as another it cannot become (null read as a number).
class EVariantTypeCastError : public EConvertError
{
public:
    using EConvertError::EConvertError;
};

// Dataset and database failures: required fields, invalid states, server refusals.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// The silent exception: ends the current operation without showing a message.
class EAbort : public Exception
{
public:
    EAbort()
        : Exception(QStringLiteral("Operation aborted"))
    {}
};

[[noreturn]] inline void Abort()
{
    throw EAbort();
}

} // namespace quorva
