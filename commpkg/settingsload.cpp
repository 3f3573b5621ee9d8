// The settings load: the work disk, the user file's groups, the init stream file and the site
// settings (and one template when asked).
#include "channels/packpkg.h"
#include "channels/strmpkg.h"
#include "common/abort.h"
#include "common/filenames.h"
#include "common/filenumbers.h"
#include "commpkg/commpkg.h"
#include "settings/settings.h"

namespace kav {

void LoadSystemSettings(Context& ctx, int templ, int initFile, const std::string& initName) {
  CheckDisk(ctx, PathPrefix(ctx, ""), "the HELP INFORMATION WORK", "KAVSITE.DAT");
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kUserFile, kMustExist));
  for (int group = kFirstUserGroup; group <= kLastUserGroup; ++group) {
    HandleSettingsStatus(ctx, SettingsOf(ctx).read(group, 1));
  }
  ApplyStatus(ctx, StreamsOf(ctx).open(initFile, FileDirectory(ctx, initFile, 1) + initName), false);
  ApplyChannelStatus(ctx, ChannelsOf(ctx).open(kSiteFile, kMustExist));
  HandleSettingsStatus(ctx, SettingsOf(ctx).read(kGroupSite, 1));
  if (templ > 0) HandleSettingsStatus(ctx, SettingsOf(ctx).read(kGroupSiteTemplate, templ));
}

}  // namespace kav
