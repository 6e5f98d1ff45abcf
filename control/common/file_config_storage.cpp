// The one place where the controller meets app/config_store.
#include "control/common/real_services.h"

namespace portolan {

ConfigLoad FileConfigStorage::load() {
    LoadedConfig loaded = store_.load();
    ConfigLoad out;
    out.document = std::move(loaded.config);
    out.notice = std::move(loaded.notice);
    return out;
}

void FileConfigStorage::save(const Json& document) {
    store_.save(document);
}

}  // namespace portolan
