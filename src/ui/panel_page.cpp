#include "ui/panel_page.h"
