// The account screens that are declared in their headers alone; the file keeps the library
// non-empty until they gain bodies of their own.
#include "HXALoginViewController.h"
#include "HXAUserPlayHistoryViewController.h"
