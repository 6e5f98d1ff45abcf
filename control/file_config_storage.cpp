// The one place where the controller meets app/config_store.
#include "app/config_store.h"
#include "control/real_services.h"

namespace portolan {

ConfigLoad FileConfigStorage::load() {
    ConfigLoad loaded;
    loaded.document = load_config();
    loaded.notice = take_config_load_notice();
    return loaded;
}

void FileConfigStorage::save(const Json& document) {
    save_config(document);
}

}  // namespace portolan
