/*
 * Builds the two-voice Said texts: English for the window and Chinese for the command line, with
 * each path or value cut by quoted. systemReasonWords turns common errno values into Chinese and
 * falls back to the system's own text. errorBoxText adds the error box's full stop.
 */
#include "core/base/errors.h"

#include <cerrno>
#include <cstring>

namespace lumitra {

QString quoted(const QString &value)
{
    if (value.size() <= kQuotedLength)
        return value;
    qsizetype cut = kQuotedLength;
    // If a 201-unit value has a surrogate pair at indexes 199 and 200, cut drops to 199. The
    // result is then 199 units plus "…", never a lone high surrogate.
    if (value.at(cut - 1).isHighSurrogate())
        --cut; // never half a character
    return value.left(cut) + QChar(0x2026);
}

Said invalidInteger(const QString &text)
{
    return {QStringLiteral("'%1' is not a valid integer value").arg(quoted(text)),
            QStringLiteral("“%1”不是整数").arg(quoted(text))};
}

Said cannotOpen(const QString &path)
{
    return {QStringLiteral("Cannot open file %1").arg(quoted(path)), QStringLiteral("无法打开文件 %1").arg(quoted(path))};
}

Said cannotCreate(const QString &path)
{
    return {QStringLiteral("Cannot create file %1").arg(quoted(path)), QStringLiteral("无法创建文件 %1").arg(quoted(path))};
}

Said ioError(const QString &path, int error, const QString &reason)
{
    // When error is 0, the given reason stands in both voices. Otherwise the English uses strerror
    // and the Chinese uses systemReasonWords.
    const QString system = error ? QString::fromLocal8Bit(std::strerror(error)) : reason;
    const QString words = error ? systemReasonWords(error) : reason;
    return {QStringLiteral("I/O error: %1 (%2)").arg(system, quoted(path)),
            QStringLiteral("读写错误：%1（%2）").arg(words, quoted(path))};
}

QString systemReasonWords(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("磁盘已满");
    case EDQUOT: return QStringLiteral("超出磁盘配额");
    case EFBIG: return QStringLiteral("文件超出大小限制");
    case EACCES:
    case EPERM: return QStringLiteral("没有权限");
    case ENOENT: return QStringLiteral("文件或文件夹不存在");
    case ENOTDIR: return QStringLiteral("路径中有一段不是文件夹");
    case EISDIR: return QStringLiteral("这是一个文件夹");
    case EROFS: return QStringLiteral("只读的文件系统");
    case EIO: return QStringLiteral("输入输出错误");
    case EPIPE: return QStringLiteral("读取的一方已关闭");
    case ENAMETOOLONG: return QStringLiteral("名字太长");
    case ELOOP: return QStringLiteral("符号链接层数太多");
    case EMFILE:
    case ENFILE: return QStringLiteral("打开的文件太多");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString errorBoxText(const QString &message)
{
    // The comparison is by UTF-16 code. A message ending in "." or "!" gets no dot, while one
    // ending in a letter or in "。" gets one.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

} // namespace lumitra
