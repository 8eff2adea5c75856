// The program's entry: the console set-up, then everything else in app/.

#include "app/program.h"
#include "base/platform.h"

int main(int argc, char** argv) {
  nuvrel::base::platform::setup_console();
  return nuvrel::app::run_program(nuvrel::cli::Words(argv + 1, argv + argc));
}
