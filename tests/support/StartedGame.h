// The started game is part of the one game fixture.
#pragma once

#include "support/GameFixture.h"
