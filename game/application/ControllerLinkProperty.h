#pragma once

#include "world/Property.h"

namespace Kz
{
	class Controller;

	// Tags a node with the controller that acts on it ('scrt' from a sliding door, 'pend' from a pendulum), so
	// that code which meets the node can reach the controller. It is run-time only: never packed, never copied.
	class ControllerLinkProperty final : public Property
	{
		private:

			Controller		*linkController;

		public:

			ControllerLinkProperty(Type type, Controller *controller);
			~ControllerLinkProperty() override;

			Controller *GetLinkController(void) const
			{
				return (linkController);
			}
	};
}
