#include "script/Script.h"
