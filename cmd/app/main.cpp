// The blog server: assembles the application (bringing the database up to
// date on the way) and serves until listening fails or a stop signal comes;
// with "-migrate" it only brings the database up to date. Exit status 0
// after a clean stop, 1 after a failure or a stop that had to cut requests
// off, 128 + the signal's number after a second stop signal.
#include "internal/app/app.h"
#include "internal/app/memory.h"
#include "internal/app/stop_signals.h"
#include "internal/services/migrations/migrations.h"
#include "lib/flag/flag.h"
#include "lib/logger/logger.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits the mask.
  app::BlockStopSignals();
  flag::SetProcessArgs(argc, argv);
  // Parsed with "-config" when the settings are read.
  migrations::DefineOption();
  const app::MemoryKeeper memory;

  auto application = app::Init();
  if (!application) logger::Fatal(application.error().Text());

  auto served = (*application)->Run();
  if (!served) logger::Fatal(served.error().Text());
  return 0;
}
