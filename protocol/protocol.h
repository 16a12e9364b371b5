// The camera protocol layer: everything the window needs to speak CTP/1.0.
#pragma once

#include "protocol/camera_info.h"
#include "protocol/ctp_exchange.h"
#include "protocol/device_type.h"
#include "protocol/discovery.h"
#include "protocol/field_parser.h"
#include "protocol/set_ip.h"
