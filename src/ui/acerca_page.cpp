#include "ui/acerca_page.h"
