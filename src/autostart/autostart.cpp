#include "autostart/autostart.h"

#include <system_error>

#include "files/files.h"

namespace autostart {

namespace {

// A plist is XML: a path may hold "&" or "<".
std::string xmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

class LaunchAgent final : public AtLogin {
 public:
  LaunchAgent(std::filesystem::path file, std::filesystem::path program)
      : file_(std::move(file)), program_(std::move(program)) {}

  base::Result<bool> IsOn() const override {
    std::error_code ec;
    const bool there = std::filesystem::exists(file_, ec);
    if (ec) return base::Failf("%s: %s", files::Shown(file_), ec.message());
    return there;
  }

  base::Status TurnOn() const override {
    if (auto made = files::DefaultEnv().MakeFolders(file_.parent_path()); !made) return made;
    return files::ReplaceFileAtomically(file_, LaunchAgentText(files::PathToUtf8(file_.stem()), program_));
  }

  base::Status TurnOff() const override {
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    if (ec) return base::Failf("remove %s: %s", files::Shown(file_), ec.message());
    return {};
  }

  std::string Where() const override { return "the file " + files::Shown(file_); }
  std::string How() const override { return "in Terminal"; }

 private:
  const std::filesystem::path file_;
  const std::filesystem::path program_;
};

}  // namespace

std::string LaunchAgentText(const std::string& label, const std::filesystem::path& program) {
  // No launchctl: the agent is read at the next login, and loading it now
  // would start a second vexo beside this one.
  return base::Sprintf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "  <key>Label</key>\n"
      "  <string>%s</string>\n"
      "  <key>ProgramArguments</key>\n"
      "  <array>\n"
      "    <string>/usr/bin/open</string>\n"
      "    <string>-a</string>\n"
      "    <string>Terminal</string>\n"
      "    <string>%s</string>\n"
      "  </array>\n"
      "  <key>RunAtLoad</key>\n"
      "  <true/>\n"
      "</dict>\n"
      "</plist>\n",
      xmlEscaped(label), xmlEscaped(files::PathToUtf8(program)));
}

std::unique_ptr<AtLogin> NewLaunchAgent(std::filesystem::path file, std::filesystem::path program) {
  return std::make_unique<LaunchAgent>(std::move(file), std::move(program));
}

std::string RunCommand(const std::filesystem::path& program) {
  // start's first quoted word is the window's title; /min keeps the window
  // out of the way until the player looks for it.
  return base::Sprintf("cmd.exe /c start \"\" /min \"%s\"", files::Shown(program));
}

}  // namespace autostart
