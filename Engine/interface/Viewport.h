#pragma once

#include "interface/Element.h"

namespace Kz
{
	class Camera;
	class CameraObject;
	class FrustumCamera;
	class OrthoCamera;
	class ViewportElement;

	typedef void ViewportMouseProc(EventType eventType, const Point3D& position, ViewportElement *viewport, void *cookie);
	typedef void ViewportTrackProc(const Point3D& position, ViewportElement *viewport, void *cookie);
	typedef void ViewportRenderProc(List<Renderable> *renderList, ViewportElement *viewport, void *cookie);

	// A rectangle of the interface in which the owner's scene is drawn through the element's own camera, in
	// the middle of the interface's render pass: what the interface collected before it is drawn first and
	// stays under it, and its subelements are drawn over it. The owner's procedures fill the render list and
	// receive the mouse.
	class ViewportElement : public Element
	{
		private:

			int32					viewportKind;
			Camera					*viewportCamera;

		protected:

			ViewportElement(int32 kind, Camera *camera, float width, float height);

			// Fits the camera's projection to the element's size, just before it draws.
			virtual void PrepareCamera(void) = 0;

		public:

			enum
			{
				kViewportOrtho,
				kViewportFrustum
			};

			// The owner's; null for none. They are not owned.
			ViewportMouseProc		*mouseProc;
			void					*mouseCookie;
			ViewportTrackProc		*trackProc;
			void					*trackCookie;
			ViewportRenderProc		*renderProc;
			void					*renderCookie;

			~ViewportElement() override;

			int32 GetViewportKind(void) const
			{
				return (viewportKind);
			}

			Camera *GetViewportCamera(void) const
			{
				return (viewportCamera);
			}

			bool CalculatePickBox(Box2D *box) const override;

			// Every point of the viewport is part 1.
			Type TestPickPoint(const Point3D& position) const override;

			void HandleMouseEvent(EventType eventType, Type part, const Point3D& position) override;
			void TrackTask(Type part, const Point3D& position) override;

			// Draws what was collected, then the owner's scene through the viewport's camera, and makes the
			// interface's camera current again.
			void Render(List<Renderable> *renderList) override;
	};

	// A viewport with an orthographic camera, the camera's position at the centre pixel.
	class OrthoViewportElement : public ViewportElement
	{
		private:

			Vector2D		viewportScale;

		protected:

			void PrepareCamera(void) override;

		public:

			// The scale is in world units per pixel.
			OrthoViewportElement(float width, float height, const Vector2D& scale);

			const Vector2D& GetViewportScale(void) const
			{
				return (viewportScale);
			}

			void SetViewportScale(const Vector2D& scale)
			{
				viewportScale = scale;
			}

			OrthoCamera *GetOrthoCamera(void) const;
	};

	// A viewport with a perspective camera placed by an azimuth about the z axis and an altitude below the
	// horizon.
	class FrustumViewportElement : public ViewportElement
	{
		private:

			float		cameraAzimuth;
			float		cameraAltitude;

		protected:

			void PrepareCamera(void) override;

		public:

			FrustumViewportElement(float width, float height, float focalLength);

			float GetCameraAzimuth(void) const
			{
				return (cameraAzimuth);
			}

			float GetCameraAltitude(void) const
			{
				return (cameraAltitude);
			}

			FrustumCamera *GetFrustumCamera(void) const;

			// The camera looks along (cos alt cos az, cos alt sin az, -sin alt) from the position, so a
			// positive altitude looks down. The altitude is kept just inside a right angle either way, where
			// the view still has a horizontal direction to take its x axis from.
			void SetCameraTransform(float azimuth, float altitude, const Point3D& position);
	};
}
