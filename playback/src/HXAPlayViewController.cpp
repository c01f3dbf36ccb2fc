#include "HXAPlayViewController.h"

// Nothing is loaded and nothing plays yet, so there is nothing to prepare or to save.
void HXAPlayViewController::playTest() {}

void HXAPlayViewController::saveDbAlbumAndChapter() {}
