#include "api_client.h"
