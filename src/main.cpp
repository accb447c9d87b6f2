// vexo: keeps one set of spell-casting key bindings per champion and switches
// between them beside the League of Legends client.
#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

#include "app/app.h"
#include "background/background.h"
#include "base/format.h"
#include "base/output.h"
#include "base/version.h"
#include "datadragon/datadragon.h"
#include "files/files.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "setup.h"
#include "ui/ui.h"

int main() {
  vexo::prepareProcess();
  // A player with several windows open finds vexo's, and support reads its
  // version off a screenshot.
  vexo::ShowTitle(base::Sprintf("vexo %s", base::Version()));
  const opsys::OpSys opSys = opsys::Current();
  // Only a folder that cannot even be named stops vexo; one it cannot use
  // now is said at the console's start, and used once it can be.
  auto setsFolder = settingsdb::SettingsFolder(opSys);
  if (!setsFolder) plog::FatalfWithCode("no folder for the sets: %s", setsFolder.error());
  vexo::ensureOnlyInstance(opSys);
  // The whole log goes to a file vexo keeps; the player's window holds the
  // lines meant for the player, and only what stops vexo of the log.
  std::string logKept;
  if (auto logFile = vexo::LogFile(opSys); !logFile) {
    plog::ErrorfWithBackup("no file for the log, keeping it on standard error: %s\n", logFile.error());
  } else if (auto made = files::DefaultEnv().MakeFolders(logFile->parent_path()); !made) {
    plog::ErrorfWithBackup("no file for the log, keeping it on standard error: %s\n", made.error());
  } else if (auto kept = base::KeepLogIn(*logFile, vexo::logLimit); !kept) {
    plog::ErrorfWithBackup("no file for the log, keeping it on standard error: %s: %s\n", files::PathToUtf8(*logFile),
                           kept.error());
  } else {
    logKept = files::PathToUtf8(*logFile);
    if (vexo::ErrorIsConsole()) base::RecordsToStandardError(false);
  }
  // What someone helping the player needs first, in a log file that keeps
  // the runs before this one too.
  plog::StartRun(base::Sprintf("vexo %s, process %s", base::Version(), vexo::ProcessId()),
                 base::Sprintf("%s build on %s; sets folder %s; log file %s", opSys.String(), vexo::SystemText(),
                               files::PathToUtf8(*setsFolder), logKept.empty() ? "none (standard error)" : logKept));
  // The champion list: kept on disk per version for the worker's setups,
  // and for the console's name checks the worker's, else the newest one
  // kept from an earlier run, else the one built in.
  std::optional<datadragon::ChampionListCache> cache;
  if (auto folder = datadragon::CacheFolder(opSys)) {
    cache.emplace(std::move(*folder));
  } else {
    plog::ErrorfWithBackup("no folder for the champion list cache, running without it: %s\n", folder.error());
  }
  datadragon::KnownChampions known(std::move(cache));
  // A set file named by hand as the champion is typed in the window
  // ("kaisa.json") is read by the same rules as the typed name.
  const auto store = std::make_shared<const settingsdb::SettingsDB>(*setsFolder, opSys, std::chrono::system_clock::now,
                                                                    files::DefaultEnv(), app::SetFileNames(known));

  // Lives until the process ends: the worker and the save tasks use it.
  app::Surroundings surroundings = app::HostSurroundings(opSys);
  surroundings.inputIsConsole = vexo::InputIsConsole();
  surroundings.logFile = logKept;
  if (surroundings.unsaved) {
    vexo::OnClose([unsaved = surroundings.unsaved](std::string_view why) {
      for (const std::string& name : background::UnsavedChampions(*unsaved)) {
        base::Print(
            base::Sprintf("vexo closes before the key bindings of your %s game could be saved: they are kept, "
                          "and saved when vexo starts again.\n",
                          name));
      }
      plog::EndRun(why);
      base::FlushOutput();
    });
  } else {
    vexo::OnClose([](std::string_view why) { plog::EndRun(why); });
  }
  static app::Program program(std::move(surroundings), store, known);
  const base::Error ended = program.Run(std::cin);
  if (ended.Text() == ui::quitTyped) {
    plog::Infof("the player closes vexo from its window");
    vexo::CloseNow();
  }
  plog::Infof("the console stops, the worker goes on: %s", ended);
  // The worker runs for ever on its own thread; this one waits with it.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
