#pragma once

#include "effects/Effect.h"
#include "graphics/Attribute.h"

namespace Kz
{
	class Geometry;

	// The current mesh of a geometry drawn a second time, pushed outward by a distance and added in one colour:
	// a glow or a shield around an object. It is made by code for its geometry, which it does not own; one read
	// from a file has no geometry and draws nothing.
	class ShellEffect final : public Effect
	{
		private:

			Geometry				*shellGeometry;
			ConstVector4D			shellParameter[1];

			List<Attribute>			attributeList;
			DiffuseAttribute		diffuseAttribute;

			void InitializeShell(void);
			ShellEffect(const ShellEffect& shellEffect);

		public:

			ShellEffect();
			ShellEffect(Geometry *geometry, float distance, const ColorRGBA& color);
			~ShellEffect() override;

			Geometry *GetShellGeometry(void) const
			{
				return (shellGeometry);
			}

			float GetShellDistance(void) const
			{
				return (shellParameter[0].x);
			}

			const ColorRGBA& GetShellColor(void) const
			{
				return (diffuseAttribute.GetAttributeColor());
			}

			Node *Replicate(void) const override;
			void Preprocess(void) override;

			// The geometry's sphere grown by the distance; none without a geometry or its sphere.
			bool CalculateBoundingSphere(BoundingSphere *sphere) const override;

			void Render(const FrustumCamera *camera, BorrowedList<Renderable> *renderList) override;
	};
}
