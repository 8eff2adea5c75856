// The program's entry: the console set-up, then everything else in app/.

#include "app/program.h"
#include "base/platform.h"

int main(int argc, char** argv) {
  nuvrel::base::platform::setup_console();
  auto args = nuvrel::base::platform::command_line_arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  return nuvrel::app::run_program(args);
}
