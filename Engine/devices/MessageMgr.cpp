#include "devices/MessageMgr.h"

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

static char *WriteDecimal(char *text, uint32 value)
{
	char digits[10];
	int32 count = 0;
	do
	{
		digits[count++] = (char) ('0' + value % 10);
		value /= 10;
	} while (value != 0);

	while (count > 0)
	{
		*text++ = digits[--count];
	}

	return (text);
}

char *MessageMgr::AddressToString(const NetworkAddress& address, bool includePort, char *text)
{
	char *end = text;
	for (int32 shift = 24; shift >= 0; shift -= 8)
	{
		end = WriteDecimal(end, (address.address >> shift) & 0xFF);
		if (shift != 0)
		{
			*end++ = '.';
		}
	}

	if (includePort)
	{
		*end++ = ':';
		end = WriteDecimal(end, address.port);
	}

	*end = 0;
	return (text);
}
