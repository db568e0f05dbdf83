#include "batch/ErrorBoxText.h"

#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"

namespace tarnvell {

namespace {

// The common reasons a conversion fails to read or write a file, in simplified Chinese. Where the C library
// has a translation, these follow it, except that a full disk says what the user must do about it.
struct ChineseErrorText {
    int number;
    const char* text;
};
constexpr ChineseErrorText kChineseErrorTexts[] = {
    {ENOSPC, "磁盘空间不足"}, {EDQUOT, "超出磁盘限额"},       {EFBIG, "文件过大"},
    {EACCES, "权限不够"},     {EPERM, "不允许的操作"},        {EROFS, "只读文件系统"},
    {EIO, "输入/输出错误"},   {ENOENT, "没有那个文件或目录"}, {ENOTDIR, "不是目录"},
    {EISDIR, "是一个目录"},   {ENAMETOOLONG, "文件名过长"},   {ELOOP, "符号连接的层数过多"},
    {EEXIST, "文件已存在"},   {EMFILE, "打开的文件过多"},     {ENFILE, "系统中打开的文件过多"},
    {ENOMEM, "无法分配内存"}, {EBUSY, "设备或资源忙"},        {EXDEV, "无效的跨设备链接"},
};

// Whether a locale name ("zh_CN.UTF-8", "zh_SG", "zh") names simplified Chinese: Chinese, and not one of
// the territories that write it in traditional characters.
bool namesSimplifiedChinese(const std::string& locale) {
    if (locale.rfind("zh", 0) != 0 ||
        (locale.size() > 2 && locale[2] != '_' && locale[2] != '.' && locale[2] != '@'))
        return false;
    const std::string territory = locale.size() > 3 && locale[2] == '_' ? locale.substr(3, 2) : "";
    return territory != "TW" && territory != "HK" && territory != "MO";
}

// The C library's text for the error in the "C" locale, untranslated.
std::string untranslatedText(int errorNumber) {
    const locale_t plain = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (plain == locale_t{}) return {};
    std::string text = trimTrailingStops(strerror_l(errorNumber, plain));
    freelocale(plain);
    return text;
}

// The messages locale the user asked for, as the C library would look it up.
std::string messagesLocaleOfUser() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return {};
}

}  // namespace

std::string errorBoxText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}

std::string errorBoxText(const std::string& message, const std::string& cause) {
    const std::string text = errorBoxText(message);
    return cause.empty() ? text : text + "\n" + cause;
}

FailureText describeFailure(std::exception_ptr failure) {
    FailureText text;
    try {
        std::rethrow_exception(failure);
    } catch (const EStreamError& e) {
        text.message = e.message();
        if (e.errorNumber() != 0) {
            text.cause = systemErrorText(e.errorNumber());
            text.causeNumber = e.errorNumber();
        }
    } catch (const Exception& e) {
        text.message = e.message();
    } catch (const std::bad_alloc&) {
        text.message = msg::OutOfMemory;
    } catch (const std::exception& e) {
        text.message = e.what();
    } catch (...) {
        text.message = "Unknown error";
    }
    return text;
}

std::string userErrorText(int errorNumber, const std::string& messagesLocale) {
    std::string text = systemErrorText(errorNumber);
    if (!namesSimplifiedChinese(messagesLocale) || text != untranslatedText(errorNumber)) return text;
    for (const ChineseErrorText& entry : kChineseErrorTexts)
        if (entry.number == errorNumber) return entry.text;
    return text;
}

std::string userErrorText(int errorNumber) {
    return userErrorText(errorNumber, messagesLocaleOfUser());
}

}  // namespace tarnvell
