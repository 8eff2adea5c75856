#pragma once

#include <string>

namespace nuvrel::cli {

class Command;

/// What the manual page says about itself.
struct ManPageInfo {
  /// The installed program's name, which stands for the root command.
  std::string program;
  std::string version;
  /// The date in the page's footer, "YYYY-MM-DD".
  std::string date;
};

/// The program's manual page (section 1, man(7) macros): every visible
/// command of the tree with its usage, aliases, help text and options.
std::string render_man_page(const Command& root, const ManPageInfo& info);

/// `text` made safe as roff input: backslashes, minus signs, characters
/// outside ASCII and control words at a line start are escaped.
std::string roff_escape(std::string_view text);

}  // namespace nuvrel::cli
