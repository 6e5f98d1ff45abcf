// The commands on the table's rows that the toolbar, the status bar and the table's keys call.
// They do nothing here; the row commands (adding, editing, deleting, copying, pasting, COM pairs,
// settings files) give them their bodies.
#include "control/multi_port_app.h"

namespace portolan {

void MultiPortApp::add_port() {}
void MultiPortApp::edit_selected_port() {}
void MultiPortApp::delete_selected_port() {}
void MultiPortApp::copy_selected_port() {}
void MultiPortApp::paste_copied_port() {}
void MultiPortApp::create_pair_for_selected() {}
void MultiPortApp::import_settings() {}
void MultiPortApp::export_settings() {}

}  // namespace portolan
