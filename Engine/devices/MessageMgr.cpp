#include "devices/MessageMgr.h"
#include "core/Text.h"

KZ_DEFINE_MANAGER(MessageMgr, TheMessageMgr)

using namespace Kz;

MessageMgr::MessageMgr()
{
	serverFlag = false;
	multiplayerFlag = false;
}

MessageMgr::~MessageMgr()
{
}

EngineResult MessageMgr::Construct(void)
{
	serverFlag = true;
	multiplayerFlag = false;
	return (kEngineOkay);
}

void MessageMgr::Destruct(void)
{
	DisconnectAll();
}

void MessageMgr::ReceiveTask(void)
{
}

void MessageMgr::SendTask(void)
{
}

void MessageMgr::DisconnectAll(void)
{
	multiplayerFlag = false;
}

char *MessageMgr::AddressToString(const NetworkAddress& address, bool includePort, char *text)
{
	// Four octets of at most 3 digits, dots, a colon and a port of at most 5 digits fit in 22 bytes.
	char *end = text;
	for (int32 shift = 24; shift >= 0; shift -= 8)
	{
		end += Text::IntegerToString((int32) ((address.address >> shift) & 0xFF), end, 3);
		if (shift != 0)
		{
			*end++ = '.';
		}
	}

	if (includePort)
	{
		*end++ = ':';
		end += Text::IntegerToString(address.port, end, 5);
	}

	*end = 0;
	return (text);
}
