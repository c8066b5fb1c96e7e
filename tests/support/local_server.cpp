#include "local_server.h"
