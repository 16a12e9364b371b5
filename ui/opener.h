// The one seam through which the window hands a web address to the desktop.
#pragma once

#include <functional>
#include <string>

namespace tessaly {

// Told, on the window's thread, that the program handed a page could not be started
// (`exitStatus` -1) or ended in failure; `program` is its name as started.
using OpenFailed = std::function<void(const std::string& program, int exitStatus)>;

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // The desktop's "open" on the text (xdg-open). A failure is told to `onFailure` (when given):
    // xdg-open that cannot be started, or that ends with a status other than 0 within a few
    // seconds (a later end is the browser's own, which xdg-open may wait for).
    virtual void OpenDefault(const std::string& text, const OpenFailed& onFailure = {}) = 0;
    // The named browser with the text as its one argument: x-www-browser when it is on the
    // PATH, xdg-open otherwise. Failures are told as OpenDefault tells them.
    virtual void OpenInNamedBrowser(const std::string& text, const OpenFailed& onFailure = {}) = 0;
};

// The opener in use: the system one unless a test installed its own.
UrlOpener& CurrentUrlOpener();
// Installs `opener` (nullptr restores the system one) and returns the one it replaces.
UrlOpener* SetUrlOpener(UrlOpener* opener);

} // namespace tessaly
