// The backup and restore cards of the profile tab.
#include "HXAUserViewController.h"

void HXAUserViewController::backupAction() {}

void HXAUserViewController::restoreAction() {}
