// The one seam through which the window hands a web address to the desktop.
#pragma once

#include <string>

namespace tessaly {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // The desktop's "open" on the text (xdg-open). Failures are not reported.
    virtual void OpenDefault(const std::string& text) = 0;
    // The named browser with the text as its one argument: x-www-browser when it is on the
    // PATH, xdg-open otherwise. Failures are not reported.
    virtual void OpenInNamedBrowser(const std::string& text) = 0;
};

// The opener in use: the system one unless a test installed its own.
UrlOpener& CurrentUrlOpener();
// Installs `opener` (nullptr restores the system one) and returns the one it replaces.
UrlOpener* SetUrlOpener(UrlOpener* opener);

} // namespace tessaly
