#include "core/credentials/credentials.h"
