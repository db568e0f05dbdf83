#pragma once

#include <exception>
#include <string>

// The text a front end shows for a failure, and the system's reason for it in the user's language.
namespace tarnvell {

// The text a front end shows for a failure's message, as the application's error box shows it: the message
// with "." appended when it is not empty and its last byte's code is above that of "." (so a message ending
// in a letter, a digit or a multi-byte character gets one; one ending in ".", a blank, ")" or "!" does not).
// The window and the command-line tool show failures alike.
std::string errorBoxText(const std::string& message);

// The error box's text for a failure whose message's fixed text leaves out the system's reason ("Stream
// write error"): the message as above, then the cause on a line of its own when there is one.
std::string errorBoxText(const std::string& message, const std::string& cause);

// What a failure says, as both front ends tell it: the exception's message ("Unknown error" for one that
// carries none), and for a read or write error the system's reason that its fixed text leaves out ("No space
// left on device" for "Stream write error"), with the error number behind it.
struct FailureText {
    std::string message;
    std::string cause;    // empty when there is none
    int causeNumber = 0;  // errno behind `cause`, 0 when there is none
};
FailureText describeFailure(std::exception_ptr failure);

// The system's text for an error number in the user's language, for a person reading a window: the C
// library's text in the locale in force (translated where the C library has the user's language installed).
// Where the user's locale names simplified Chinese and the C library gave its untranslated text (the
// locale or the C library's translations not installed), the text of a small table of the common errors,
// in Chinese; an error the table lacks keeps the C library's text.
std::string userErrorText(int errorNumber);

// The same for a given name of the messages locale (as LC_ALL, LC_MESSAGES or LANG give it).
std::string userErrorText(int errorNumber, const std::string& messagesLocale);

}  // namespace tarnvell
