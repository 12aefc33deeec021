// The blog server: assembles the application and serves until listening fails.
#include "internal/app/app.h"
#include "internal/app/memory.h"
#include "lib/flag/flag.h"
#include "lib/logger/logger.h"

int main(int argc, char** argv) {
  flag::SetProcessArgs(argc, argv);
  const app::MemoryKeeper memory;

  auto application = app::Init();
  if (!application) logger::Fatal(application.error().Text());

  auto served = (*application)->Run();
  if (!served) logger::Fatal(served.error().Text());
  return 0;
}
