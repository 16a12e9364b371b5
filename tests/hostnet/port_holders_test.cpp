// The UDP port holders: the socket table text and descriptor links as given text, and the
// search over a /proc-shaped tree built in a temporary directory.
#include "hostnet/port_holders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Lines as the kernel writes them: a header, then one row per socket.
constexpr const char* kUdpTable
    = "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer "
      "drops             \n"
      "  112: 00000000:1F3F 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 41001 2 "
      "0000000000000000 0         \n"
      "  113: 0100007F:1F3F 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 41002 2 "
      "0000000000000000 0         \n"
      "  114: 0100007F:1F40 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 41003 2 "
      "0000000000000000 0         \n"
      "  115: 0A4D0001:1F3F 0A4D0002:1F3F 01 00000000:00000000 00:00000000 00000000     0        0 0 2 "
      "0000000000000000 0         \n";

// An IPv6 address takes 32 hexadecimal digits where the IPv4 table has 8, while port and inode
// stand in the same columns. Inode 52001 occurs in no IPv4 row, so a hit on it can only have come
// from this table.
constexpr const char* kUdp6Table
    = "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
      "   40: 00000000000000000000000000000000:1F3F 00000000000000000000000000000000:0000 07 00000000:00000000 "
      "00:00000000 00000000     0        0 52001 2 0000000000000000 0\n";

// Ports stand in hexadecimal after the colon of the local address: 1F3F is 1*4096 + 15*256 + 3*16
// + 15 = 7999, and 1F40 is 8000. Only the port has to match, so the wildcard address and loopback
// both count for 7999.
TEST(PortHoldersTest, SocketInodesOfThePortFromTheTableText)
{
    using Inodes = std::vector<uint64_t>;
    // The header names twelve columns, but a row split at blanks has ten fields, because it joins
    // tx_queue:rx_queue and tr:tm->when with a colon. In a row the inode is therefore the tenth
    // field.
    const std::string header = "sl local_address rem_address st tx_queue rx_queue tr tm->when retrnsmt uid timeout "
                               "inode\n";
    struct Case
    {
        const char* label;
        std::string table;
        uint16_t port;
        Inodes inodes;
    };
    // Malformed rows that have an inode each have a different one, so a row accepted by mistake
    // shows up by number in the failure. The good row 84 stands last to prove that reading goes on
    // after bad ones. The minus sign of -83 matters because strtoull would accept it and wrap the
    // value around.
    const Case cases[] = {
        { "IPv4 table: both sockets of 7999, not 8000's, not inode 0", kUdpTable, 7999, { 41001, 41002 } },
        { "another port", kUdpTable, 8000, { 41003 } },
        { "no socket of the port", kUdpTable, 7998, {} },
        { "IPv6 table", kUdp6Table, 7999, { 52001 } },
        { "empty text", "", 7999, {} },
        { "header only", header, 7999, {} },
        { "the first line is always the header", "0: 00000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0 77\n", 7999, {} },
        { "last line without line end", header + "0: 00000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0 77", 7999, { 77 } },
        { "malformed rows skipped",
          header + "0: 00000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0\n" // too few columns
              + "0 00000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0 78\n" // slot without its colon
              + "0: 0000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0 79\n" // address of seven digits
              + "0: 0000000G:1F3F 00000000:0000 07 0:0 0:0 0 0 0 80\n" // not hexadecimal
              + "0: 00000000:1F3 00000000:0000 07 0:0 0:0 0 0 0 81\n" // port of three digits
              + "0: 00000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0 82x\n" // inode not a number
              + "0: 00000000:1F3F 00000000:0000 07 0:0 0:0 0 0 0 -83\n" // negative inode
              + "0: 00000000:1f3f 00000000:0000 07 0:0 0:0 0 0 0 84\n", // small hexadecimal letters: fine
          7999,
          { 84 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(UdpSocketInodes(c.table, c.port), c.inodes);
    }
}

TEST(PortHoldersTest, SocketInodeOfADescriptorLink)
{
    struct Case
    {
        const char* link;
        std::optional<uint64_t> inode;
    };
    // The largest 64-bit inode must come through whole. 18446744073709551616 is one more and must
    // give nothing, neither a wrap to 0 nor a clamp to UINT64_MAX.
    const Case cases[] = {
        { "socket:[41001]", 41001 },
        { "socket:[18446744073709551615]", UINT64_MAX },
        { "socket:[]", std::nullopt },
        { "socket:[12a]", std::nullopt },
        { "socket:[12", std::nullopt },
        { "socket:[-1]", std::nullopt },
        { "socket:[18446744073709551616]", std::nullopt },
        { "pipe:[41001]", std::nullopt },
        { "/dev/null", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(SocketInodeOfLink(c.link), c.inode);
    }
}

// A /proc-shaped tree in a fresh temporary directory, removed at the end.
class FakeProc : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tessaly-proc-XXXXXX";
        // A failed ASSERT leaves SetUp at once; GoogleTest then skips the test body but still
        // calls TearDown, with m_root empty.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        // The directory must exist before the two writes, since ofstream creates files but no
        // directories.
        fs::create_directories(m_root / "net");
        Write("net/udp", kUdpTable);
        Write("net/udp6", kUdp6Table);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // remove_all deletes symbolic links without following them, so a descriptor link to
        // /dev/null costs only the link. The error_code overload keeps a failed cleanup from
        // throwing.
        fs::remove_all(m_root, ignored);
    }

    void Write(const std::string& relative, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a search reads it.
        std::ofstream(m_root / relative, std::ios::binary) << text;
    }
    // A process with its command name and descriptor links; `comm` nullptr leaves the file out.
    void Process(const std::string& pid, const char* comm, const std::vector<std::string>& links)
    {
        fs::create_directories(m_root / pid / "fd");
        if (comm)
            Write(pid + "/comm", comm);
        // Targets such as socket:[41001] name no existing file. Only the text of the link counts,
        // so the search has to read the link and not open it. The index serves as the descriptor
        // number.
        for (size_t fd = 0; fd < links.size(); ++fd)
            fs::create_symlink(links[fd], m_root / pid / "fd" / std::to_string(fd));
    }

    fs::path m_root;
};

// A holder without a program name keeps the separating blank, which is why one expected text below
// is "99 ".
std::vector<std::string> Texts(const std::vector<PortHolder>& holders)
{
    std::vector<std::string> texts;
    for (const PortHolder& holder : holders)
        texts.push_back(std::to_string(holder.pid) + " " + holder.program);
    return texts;
}

// Port 7999 leads to inodes 41001 and 41002 from net/udp and 52001 from net/udp6, and these to
// 4242, 99 and 77. The order is numeric: sorted as text, 4242 would come before 77. The line end
// in comm must not reach the name.
TEST_F(FakeProc, NamesEveryProcessHoldingThePortOnceInPidOrder)
{
    Process("4242", "camsim\n", { "/dev/null", "socket:[41002]", "socket:[41001]" }); // two sockets, one line
    Process("77", "tessaly\n", { "socket:[52001]" }); // the IPv6 socket
    Process("88", "other\n", { "socket:[41003]", "pipe:[41001]" }); // port 8000 and a pipe
    Process("99", nullptr, { "socket:[41001]" }); // no command name to read
    fs::create_directories(m_root / "123"); // no fd directory: skipped
    fs::create_directories(m_root / "sys" / "fd"); // not a process
    fs::create_symlink("4242", m_root / "self"); // not a pid either
    EXPECT_EQ(Texts(FindUdpPortHoldersIn(m_root, 7999)),
              (std::vector<std::string> { "77 tessaly", "99 ", "4242 camsim" }));
    EXPECT_EQ(Texts(FindUdpPortHoldersIn(m_root, 8000)), (std::vector<std::string> { "88 other" }));
    EXPECT_TRUE(FindUdpPortHoldersIn(m_root, 7000).empty());
}

TEST_F(FakeProc, WithoutSocketTablesNobodyHoldsThePort)
{
    // The process keeps a link that would match, so the empty results below come from the missing
    // tables and not from a lack of candidates.
    Process("4242", "camsim\n", { "socket:[41001]" });
    fs::remove(m_root / "net/udp");
    fs::remove(m_root / "net/udp6");
    EXPECT_TRUE(FindUdpPortHoldersIn(m_root, 7999).empty());
    EXPECT_TRUE(FindUdpPortHoldersIn(m_root / "missing", 7999).empty());
}

} // namespace
} // namespace tessaly
