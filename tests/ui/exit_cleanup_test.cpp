// What exit does to the libraries under an exchange that a closed window left running on its own
// thread: libxml2's library destructor (Debian's libxml2 runs xmlCleanupParser from it) must find
// nothing to clean once the program has kept its libraries past exit, as main does first thing.
// Each case runs libxml2's exit finalisers in a child process, as exit would, and sees whether
// the cleanup reset the parser's state.
#include "core/system_network.h"
#include "onvif/xml_document.h"

#include <libxml/globals.h>
#include <libxml/xmlmemory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <link.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaly {
namespace {

constexpr int kMarker = 4242; // an error code of the test's own, which the cleanup resets to 0

struct Finalisers
{
    bool found = false;
    int ran = 0;
};

// Runs the exit finalisers of the loaded libxml2 (its DT_FINI_ARRAY, last first, then DT_FINI),
// as the dynamic loader runs them at exit.
int RunLibxml2Finalisers(dl_phdr_info* info, size_t, void* data)
{
    auto& finalisers = *static_cast<Finalisers*>(data);
    if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libxml2.so"))
        return 0;
    finalisers.found = true;
    for (int header = 0; header < info->dlpi_phnum; ++header) {
        if (info->dlpi_phdr[header].p_type != PT_DYNAMIC)
            continue;
        const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[header].p_vaddr);
        using Finaliser = void (*)();
        const Finaliser* array = nullptr;
        size_t arrayBytes = 0;
        Finaliser fini = nullptr;
        for (; dynamic->d_tag != DT_NULL; ++dynamic) {
            if (dynamic->d_tag == DT_FINI_ARRAY)
                array = reinterpret_cast<const Finaliser*>(info->dlpi_addr + dynamic->d_un.d_ptr);
            else if (dynamic->d_tag == DT_FINI_ARRAYSZ)
                arrayBytes = dynamic->d_un.d_val;
            else if (dynamic->d_tag == DT_FINI)
                fini = reinterpret_cast<Finaliser>(info->dlpi_addr + dynamic->d_un.d_ptr);
        }
        for (size_t i = arrayBytes / sizeof(Finaliser); array && i-- > 0; ++finalisers.ran)
            array[i]();
        if (fini) {
            fini();
            ++finalisers.ran;
        }
    }
    return 1;
}

enum class ChildEnd { StateKept = 0, StateCleaned = 1, NoLibxml2 = 2, ParseFailed = 3 };

// In a child: sets libxml2 up as `keepPastExit` says, parses a document with the project's reader
// (which sets the parser up as an exchange does), marks the parser's state, runs libxml2's exit
// finalisers and tells whether the mark survived.
ChildEnd RunExitInChild(bool keepPastExit)
{
    const pid_t child = fork();
    if (child == 0) {
        // The test's own main has kept the libraries already; the other case undoes it.
        if (keepPastExit)
            KeepLibrariesPastExit();
        else
            xmlMemSetup(std::free, std::malloc, std::realloc, strdup);
        static const char document[] = "<a xmlns='urn:x'><b>1</b></a>";
        onvif::XmlDocument parsed;
        if (onvif::XmlDocument::Parse(document, sizeof document - 1, 1024, parsed) != onvif::XmlStatus::Ok)
            _exit(static_cast<int>(ChildEnd::ParseFailed));
        xmlLastError.code = kMarker; // this thread's error state: the process's own on the main thread
        Finalisers finalisers;
        dl_iterate_phdr(RunLibxml2Finalisers, &finalisers);
        if (!finalisers.found || finalisers.ran == 0)
            _exit(static_cast<int>(ChildEnd::NoLibxml2));
        _exit(static_cast<int>(xmlLastError.code == kMarker ? ChildEnd::StateKept : ChildEnd::StateCleaned));
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return ChildEnd::ParseFailed;
    return static_cast<ChildEnd>(WEXITSTATUS(status));
}

TEST(ExitCleanup, KeepingTheLibrariesPastExitLeavesLibxml2sStateAlone)
{
    // The control: left to its defaults, libxml2 cleans its state up from its destructor, which
    // would pull it from under a parse still running beside it. Some other libxml2 may have no
    // such destructor; then there is nothing to guard.
    const ChildEnd unguarded = RunExitInChild(false);
    ASSERT_NE(unguarded, ChildEnd::ParseFailed);
    ASSERT_NE(unguarded, ChildEnd::NoLibxml2);
    if (unguarded == ChildEnd::StateKept)
        GTEST_SKIP() << "this libxml2 cleans nothing up at exit";
    EXPECT_EQ(unguarded, ChildEnd::StateCleaned);
    EXPECT_EQ(RunExitInChild(true), ChildEnd::StateKept);
}

} // namespace
} // namespace tessaly
