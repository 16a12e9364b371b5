// Build step: writes tessaly-cli's top-level help, as its command tree prints it, into a header,
// so that the program answers --help without building the tree.
#include "cli/command.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HEADER\n", argv[0]);
        return 2;
    }
    tessaly::cli::CommandTree tree;
    tessaly::cli::BuildCommandTree(tree);
    const std::string help = tree.app.help();
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("// Generated from the command tree by top_help_gen; do not edit.\n#pragma once\n\n"
               "namespace tessaly::cli {\n\ninline constexpr char kTopLevelHelp[] =\n    \"",
               out);
    for (const char c : help) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            std::fputs("\\n\"\n    \"", out);
        else if (c == '"' || c == '\\')
            std::fprintf(out, "\\%c", c);
        else if (byte < 0x20 || byte >= 0x7F || c == '?')
            std::fprintf(out, "\\%03o", byte); // octal: a hex escape would swallow a following digit
        else
            std::fputc(c, out);
    }
    std::fputs("\";\n\n} // namespace tessaly::cli\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
