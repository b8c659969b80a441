/*
 * Holds a controller pointer it does not own; destroying the property leaves the controller alone.
 */
#include "application/ControllerLinkProperty.h"

using namespace Kz;

ControllerLinkProperty::ControllerLinkProperty(Type type, Controller *controller) : Property(type), linkController(controller)
{
	SetPropertyFlags(kPropertyNonpersistent);
}

ControllerLinkProperty::~ControllerLinkProperty()
{
}
