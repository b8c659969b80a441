/*
 * Checks camera objects on their own, without scene nodes: how they are stored and read back, and
 * what they compute from their fields. A table of camera kinds drives the storage tests; each
 * entry can make an object, lay out by hand the chunks it should pack to, and check a read copy.
 * The written bytes are therefore compared with a separate description of the format, and that
 * same description feeds the reader in native and swapped byte order. The setting, laying and
 * checking helpers repeat the same literal values, so a change in one must be made in the others.
 * The later tests build objects directly and compare sizes, portal transforms, screen rectangles
 * and editor settings with numbers worked out by hand.
 */
#include "world/Camera.h"
#include "support/ObjectPointer.h"

#include "math/MathExpect.h"
#include "support/PackedStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Kz;
using KzTest::Near;
using KzTest::PackedStream;

namespace
{
	typedef std::vector<uint8> Bytes;

	// Disposal goes through the ReleaseObject helper rather than plain delete, and still happens
	// when a failed ASSERT leaves a test early.
	typedef std::unique_ptr<Object, KzTest::ReleaseObject> ObjectPtr;

	// The camera object at the cursor as the world reader builds it: construct, move past the subtype, unpack.
	ObjectPtr ConstructAndUnpack(Unpacker& data)
	{
		// Null comes back for a camera type the factory does not know or cannot read. Nothing is
		// unpacked then, and the caller gets the null.
		ObjectPtr object(Object::Construct(data, 0));
		if (object)
		{
			// Construct looks at the camera type without consuming it. Without this step Unpack
			// would take those four bytes for the start of the first chunk.
			data.Skip(4);
			object->Unpack(data, 0);
		}

		return (object);
	}

	// A mirroring transform with a shift and a turn, so that its inverse and its handedness both matter.
	Transform4D MakeMirror(void)
	{
		Transform4D turn;
		turn.SetRotationAboutZ(0.5F);
		turn.SetTranslation(3.0F, -2.0F, 7.0F);
		// The right-hand factor is applied first and negates x, so the determinant of the product
		// is -1 whatever the turn. That is where the expected handedness of -1 comes from.
		return (turn * Transform4D(-1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1.0F, 0.0F));
	}

	// Within a chunk the numbers all differ, so a writer or reader that exchanged two fields would
	// be caught.
	void SetBaseFields(CameraObject *camera)
	{
		camera->SetViewRect(10, 20, 650, 500);
		camera->SetNearDepth(0.25F);
		camera->SetFarDepth(400.0F);
		camera->SetCameraFlags(kCameraFindZoneByPosition);
		camera->SetClearFlags(kClearColorBuffer | kClearStencilBuffer);
		camera->SetClearColor(ColorRGBA(0.5F, 0.25F, 0.125F, 1.0F));
	}

	void LayBaseChunks(PackedStream& s)
	{
		// A chunk's size counts only its payload: four words and two floats make 24 here, and one
		// word and four floats make 20 for the clear chunk.
		s.Chunk('VIEW', 24).Word(10).Word(20).Word(650).Word(500).Float(0.25F).Float(400.0F);
		s.Chunk('FLAG', 4).Word(kCameraFindZoneByPosition);
		s.Chunk('CLER', 20).Word(kClearColorBuffer | kClearStencilBuffer).Float(0.5F).Float(0.25F).Float(0.125F).Float(1.0F);
		// Ends the base list only. The kind's own list starts right after it and needs its own
		// terminator.
		s.Terminator();
	}

	void CheckBaseFields(const CameraObject *camera)
	{
		const Rect& view = camera->GetViewRect();
		EXPECT_EQ(view.left, 10);
		EXPECT_EQ(view.top, 20);
		EXPECT_EQ(view.right, 650);
		EXPECT_EQ(view.bottom, 500);
		EXPECT_EQ(camera->GetNearDepth(), 0.25F);
		EXPECT_EQ(camera->GetFarDepth(), 400.0F);
		EXPECT_EQ(camera->GetCameraFlags(), kCameraFindZoneByPosition);
		EXPECT_EQ(camera->GetClearFlags(), kClearColorBuffer | kClearStencilBuffer);
		EXPECT_EQ(camera->GetClearColor(), ColorRGBA(0.5F, 0.25F, 0.125F, 1.0F));
	}

	// One kind: an object with every stored field set, the chunk lists that follow the base list as a writer of
	// either order lays them out, and a check of the kind's own fields.
	struct CameraCase
	{
		const char									*label;
		uint32										cameraType;
		// Returns a new object that the caller must take over. The base fields are still unset,
		// and MakeCamera fills them in.
		std::function<CameraObject *(void)>			make;
		std::function<void(PackedStream&)>			layChunks;
		// Downcasts without a check, so call it only once the camera type is known to match.
		std::function<void(const CameraObject *)>	check;
	};

	void LayFrustumChunks(PackedStream& s)
	{
		// One word and two floats. A remote camera record carries this same list ahead of its own,
		// which is why the function is shared.
		s.Chunk('FRUS', 12).Word(kProjectionInfinite).Float(1.5F).Float(0.75F).Terminator();
	}

	void CheckFrustumFields(const CameraObject *camera)
	{
		const FrustumCameraObject *frustum = static_cast<const FrustumCameraObject *>(camera);
		EXPECT_EQ(frustum->GetProjectionFlags(), kProjectionInfinite);
		EXPECT_EQ(frustum->GetFocalLength(), 1.5F);
		EXPECT_EQ(frustum->GetAspectRatio(), 0.75F);
	}

	const std::vector<CameraCase>& GetCameraCases(void)
	{
		// Built on the first call and kept for the whole run, so the returned reference stays good
		// across tests.
		static const std::vector<CameraCase> cases =
		{
			{"frustum", kCameraFrustum,
				[]() -> CameraObject *
				{
					FrustumCameraObject *camera = new FrustumCameraObject(1.5F, 0.75F);
					camera->SetProjectionFlags(kProjectionInfinite);
					return (camera);
				},
				LayFrustumChunks,
				CheckFrustumFields},

			{"ortho", kCameraOrtho,
				[]() -> CameraObject *
				{
					OrthoCameraObject *camera = new OrthoCameraObject;
					// The order is left, right, bottom, top. Four different values make any
					// exchange of edges visible in the check below.
					camera->SetOrthoRect(-4.0F, 6.0F, -1.5F, 2.5F);
					return (camera);
				},
				[](PackedStream& s) { s.Chunk('ORTH', 16).Float(-4.0F).Float(6.0F).Float(-1.5F).Float(2.5F).Terminator(); },
				[](const CameraObject *camera)
				{
					const OrthoCameraObject *ortho = static_cast<const OrthoCameraObject *>(camera);
					EXPECT_EQ(ortho->GetOrthoLeft(), -4.0F);
					EXPECT_EQ(ortho->GetOrthoRight(), 6.0F);
					EXPECT_EQ(ortho->GetOrthoBottom(), -1.5F);
					EXPECT_EQ(ortho->GetOrthoTop(), 2.5F);
				}},

			// The clip plane and the projection rectangle are not stored.
			{"remote", kCameraRemote,
				[]() -> CameraObject *
				{
					// The plane given here and the rectangle set below differ from what the check
					// expects after reading, which proves that neither travels with the record.
					RemoteCameraObject *camera = new RemoteCameraObject(1.5F, 0.75F, MakeMirror(), Vector4D(0.0F, 0.0F, 1.0F, -2.0F));
					camera->SetProjectionFlags(kProjectionInfinite);
					camera->SetProjectionRect(-0.5F, 0.5F, -0.25F, 0.25F);
					return (camera);
				},
				[](PackedStream& s)
				{
					LayFrustumChunks(s);
					// Sixteen floats of four bytes, in the order GetFloats holds them. The list
					// comes third, after the base list and the frustum list.
					s.Chunk('RMOT', 64);
					Transform4D mirror = MakeMirror();
					for (int32 k = 0; k < 16; k++)
					{
						s.Float(mirror.GetFloats()[k]);
					}

					s.Terminator();
				},
				[](const CameraObject *camera)
				{
					CheckFrustumFields(camera);
					const RemoteCameraObject *remote = static_cast<const RemoteCameraObject *>(camera);
					// The stored matrix must come back exactly. Its inverse is not in the record
					// and has to be derived on reading, so it is compared with a tolerance.
					EXPECT_EQ(remote->GetRemoteTransform(), MakeMirror());
					EXPECT_TRUE(Near(remote->GetInverseRemoteTransform(), Inverse(MakeMirror())));
					EXPECT_EQ(remote->GetHandedness(), -1.0F);
					// What a read object holds for the fields left out: a zero plane and the full
					// screen from -1 to 1.
					EXPECT_EQ(remote->GetClipPlane(), Vector4D(0.0F, 0.0F, 0.0F, 0.0F));
					const ProjectionRect& rect = remote->GetProjectionRect();
					EXPECT_EQ(rect.left, -1.0F);
					EXPECT_EQ(rect.right, 1.0F);
					EXPECT_EQ(rect.bottom, -1.0F);
					EXPECT_EQ(rect.top, 1.0F);
				}}
		};

		return (cases);
	}

	// A camera object record as a writer of the given order lays it out: the type data, then the lists.
	PackedStream LayCamera(const CameraCase& c, bool foreign)
	{
		PackedStream s(foreign);
		s.Word(kObjectCamera).Word(c.cameraType);
		LayBaseChunks(s);
		c.layChunks(s);
		return (s);
	}

	ObjectPtr MakeCamera(const CameraCase& c)
	{
		CameraObject *camera = c.make();
		SetBaseFields(camera);
		return (ObjectPtr(camera));
	}
}

// The writer is held only against the native layout, while the reader has to accept both orders.
TEST(CameraObjectTest, EachKindWritesItsListsAndReadsThemInEitherByteOrder)
{
	for (const CameraCase& c : GetCameraCases())
	{
		SCOPED_TRACE(c.label);
		ObjectPtr camera = MakeCamera(c);
		EXPECT_EQ(camera->GetObjectType(), kObjectCamera);
		EXPECT_EQ(static_cast<CameraObject *>(camera.get())->GetCameraType(), c.cameraType);
		// Camera objects do not copy themselves; a replicated camera node shares its object
		// instead.
		EXPECT_EQ(camera->Replicate(), nullptr);
		EXPECT_EQ(KzTest::PackBytes(camera.get()), LayCamera(c, false).bytes);

		for (bool foreign : {false, true})
		{
			SCOPED_TRACE(foreign ? "foreign" : "native");
			PackedStream laid = LayCamera(c, foreign);
			Unpacker data = laid.Read();
			ObjectPtr read = ConstructAndUnpack(data);
			ASSERT_TRUE(read);
			EXPECT_EQ(data.GetResult(), kEngineOkay);
			// Nothing left over means that the last list's terminator was consumed too, so a
			// following record would start at the right place.
			EXPECT_EQ(data.GetRemainingSize(), 0U);
			ASSERT_EQ(read->GetObjectType(), kObjectCamera);
			const CameraObject *readCamera = static_cast<const CameraObject *>(read.get());
			// Must stop the test on a mismatch, because the kind's check below casts by this type.
			ASSERT_EQ(readCamera->GetCameraType(), c.cameraType);
			CheckBaseFields(readCamera);
			c.check(readCamera);
		}
	}
}

TEST(CameraObjectTest, ConstructTakesTheCameraTypeAndRefusesOthers)
{
	struct TypeCase
	{
		const char		*label;
		bool			withSubtype;
		uint32			subtype;
		EngineResult	expect;
	};

	// An unknown type gives null but leaves the result okay, while a missing type is an error in
	// the data. A caller therefore has to look at both the pointer and the result.
	const TypeCase cases[] =
	{
		{"unknown camera type", true, 'CUBE', kEngineOkay},
		{"camera type in the other case", true, 'frus', kEngineOkay},
		{"no camera type", false, 0, kPackDataTruncated}
	};

	for (bool foreign : {false, true})
	{
		for (const TypeCase& c : cases)
		{
			SCOPED_TRACE(c.label);
			PackedStream s(foreign);
			s.Word(kObjectCamera);
			if (c.withSubtype)
			{
				s.Word(c.subtype);
			}

			Unpacker data = s.Read();
			EXPECT_EQ(Object::Construct(data, 0), nullptr);
			EXPECT_EQ(data.GetResult(), c.expect);
		}
	}

	// The factory leaves the cursor on the camera type for the reader to move past.
	PackedStream s(true);
	s.Word(kObjectCamera).Word(kCameraOrtho);
	Unpacker data = s.Read();
	ObjectPtr camera(Object::Construct(data, 0));
	ASSERT_TRUE(camera);
	// Eight bytes were laid and four remain, so only the object type has been consumed.
	EXPECT_EQ(data.GetRemainingSize(), 4U);
}

TEST(CameraObjectTest, DamagedListsAreRefusedWithoutTakingTheirValues)
{
	struct DamageCase
	{
		const char		*label;
		std::function<void(PackedStream&)>	lay;
		EngineResult	expect;
	};

	// The short chunks declare 8 bytes where 24 or 12 are needed. The clear chunk declares 20 with
	// only 8 behind it. The last two cases run out of data where the next chunk header or the
	// second list should begin.
	const DamageCase cases[] =
	{
		{"view chunk shorter than its values", [](PackedStream& s) { s.Chunk('VIEW', 8).Word(1).Word(2).Terminator(); }, kPackDataTruncated},
		{"clear chunk past the end", [](PackedStream& s) { s.Chunk('CLER', 20).Word(7).Float(1.0F); }, kPackDataTruncated},
		{"base list without its terminator", [](PackedStream& s) { s.Chunk('FLAG', 4).Word(1); }, kPackDataTruncated},
		{"frustum chunk cut short", [](PackedStream& s) { s.Terminator().Chunk('FRUS', 8).Word(1).Float(9.0F).Terminator(); }, kPackDataTruncated},
		{"no frustum list", [](PackedStream& s) { s.Terminator(); }, kPackDataTruncated}
	};

	for (const DamageCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		PackedStream s;
		s.Word(kObjectCamera).Word(kCameraFrustum);
		c.lay(s);
		Unpacker data = s.Read();
		ObjectPtr camera = ConstructAndUnpack(data);
		// Damage found while unpacking does not take the object away; only the result in the
		// unpacker tells of it.
		ASSERT_TRUE(camera);
		EXPECT_EQ(data.GetResult(), c.expect);

		const FrustumCameraObject *frustum = static_cast<const FrustumCameraObject *>(camera.get());
		// These are the values of a freshly constructed object. Taking a damaged chunk in part
		// would show up as a left edge of 1, clear flags of 7 or a focal length of 9.
		EXPECT_EQ(frustum->GetViewRect().left, 0);
		EXPECT_EQ(frustum->GetClearFlags(), 0U);
		EXPECT_EQ(frustum->GetFocalLength(), 1.0F);
	}

	// Every cut of every kind's record fails cleanly; none reads as whole.
	for (const CameraCase& c : GetCameraCases())
	{
		SCOPED_TRACE(c.label);
		PackedStream laid = LayCamera(c, true);
		// Cuts fall on every byte, inside words as well as between them, and stop one short of the
		// full record, which would read correctly. Below 8 bytes no object can be made, so only
		// the result is tested.
		for (uint32 size = 0; size < laid.Size(); size++)
		{
			Unpacker data = laid.Read(size);
			ObjectPtr camera = ConstructAndUnpack(data);
			EXPECT_NE(data.GetResult(), kEngineOkay) << size;
		}
	}
}

TEST(CameraObjectTest, UnknownChunksAndLongerChunksArePassedOver)
{
	// A later writer's extra chunk and extra bytes at the end of a known chunk.
	PackedStream s(true);
	s.Word(kObjectCamera).Word(kCameraOrtho);
	// Stands before the flag chunk, so the flags arrive only if the reader steps over exactly
	// these 8 bytes.
	s.Chunk('ZZZZ', 8).Word(1).Word(2);
	// The reader has to advance by the declared size, not by what it used, or the surplus word
	// would be taken for the next chunk's header.
	s.Chunk('FLAG', 8).Word(kCameraFindZoneByPosition).Word(0xDEADBEEF);
	s.Terminator();
	s.Chunk('ORTH', 20).Float(-1.0F).Float(1.0F).Float(-2.0F).Float(2.0F).Float(99.0F).Terminator();

	Unpacker data = s.Read();
	ObjectPtr camera = ConstructAndUnpack(data);
	ASSERT_TRUE(camera);
	EXPECT_EQ(data.GetResult(), kEngineOkay);
	EXPECT_EQ(data.GetRemainingSize(), 0U);

	const OrthoCameraObject *ortho = static_cast<const OrthoCameraObject *>(camera.get());
	EXPECT_EQ(ortho->GetCameraFlags(), kCameraFindZoneByPosition);
	EXPECT_EQ(ortho->GetOrthoBottom(), -2.0F);
	EXPECT_EQ(ortho->GetOrthoTop(), 2.0F);
}

TEST(CameraObjectTest, FrustumKindsReportFarDepthAndFocalLengthAsTheirSize)
{
	ObjectPtr frustum(new FrustumCameraObject(2.0F, 0.75F));
	ObjectPtr remote(new RemoteCameraObject(2.0F, 0.75F, K::identity_4D, Vector4D(0.0F, 0.0F, 1.0F, 0.0F)));
	for (Object *object : {frustum.get(), remote.get()})
	{
		FrustumCameraObject *camera = static_cast<FrustumCameraObject *>(object);
		camera->SetFarDepth(500.0F);

		float size[2] = {};
		// The return value is the number of floats filled in: far depth first, then focal length.
		// SetObjectSize takes them in the same order.
		ASSERT_EQ(camera->GetObjectSize(size), 2);
		EXPECT_EQ(size[0], 500.0F);
		EXPECT_EQ(size[1], 2.0F);

		const float newSize[2] = {80.0F, 3.0F};
		camera->SetObjectSize(newSize);
		EXPECT_EQ(camera->GetFarDepth(), 80.0F);
		EXPECT_EQ(camera->GetFocalLength(), 3.0F);
	}

	ObjectPtr ortho(new OrthoCameraObject);
	static_cast<CameraObject *>(ortho.get())->SetFarDepth(500.0F);
	// An ortho camera reports no size values. Had SetObjectSize used the array anyway, the far
	// depth would turn from 500 to 7.
	float size[2] = {7.0F, 7.0F};
	EXPECT_EQ(ortho->GetObjectSize(size), 0);
	ortho->SetObjectSize(size);
	EXPECT_EQ(static_cast<CameraObject *>(ortho.get())->GetFarDepth(), 500.0F);
}

TEST(CameraObjectTest, RemoteTransformSetsInverseHandednessAndClipPlane)
{
	Transform4D mirror = MakeMirror();
	// The normal has unit length (0.36 + 0.64 = 1), so the dot products below are true distances.
	Vector4D plane(0.6F, 0.0F, 0.8F, -2.0F);
	RemoteCameraObject camera(1.0F, 1.0F, mirror, plane);
	EXPECT_EQ(camera.GetHandedness(), -1.0F);
	EXPECT_TRUE(Near(camera.GetRemoteTransform() * camera.GetInverseRemoteTransform(), Transform4D(K::identity_4D)));

	// A point on the near-side plane, carried through the portal, lies on the stored plane, which faces the
	// other way.
	Point3D onPlane(2.0F, 5.0F, 1.0F);
	// 0.6 * 2 + 0.8 * 1 - 2 = 0, so the point lies on the plane.
	ASSERT_NEAR(Dot(plane, onPlane), 0.0F, 1.0e-6F);
	Point3D carried = mirror * onPlane;
	EXPECT_NEAR(Dot(camera.GetClipPlane(), carried), 0.0F, 1.0e-5F);
	// One unit along the normal is +1 from the original plane. The stored plane is reversed, hence
	// the expected -1.
	Point3D ahead = mirror * (onPlane + Vector3D(0.6F, 0.0F, 0.8F));
	EXPECT_NEAR(Dot(camera.GetClipPlane(), ahead), -1.0F, 1.0e-5F);

	// Setting a new transform has to refresh the derived values as well: the handedness returns to
	// 1 and the inverse shifts by -4.
	camera.SetRemoteTransform(Transform4D(K::identity_4D).SetTranslation(0.0F, 4.0F, 0.0F));
	EXPECT_EQ(camera.GetHandedness(), 1.0F);
	EXPECT_EQ(camera.GetInverseRemoteTransform().GetTranslation(), Point3D(0.0F, -4.0F, 0.0F));
}

TEST(CameraObjectTest, ProjectionRectangleClampsAndTurnsYUp)
{
	struct RectCase
	{
		// Inputs have y down and outputs y up, so bottom comes from -ymax and top from -ymin, each
		// divided by the aspect ratio. In the third case 0.375 / 0.5 gives bottom -0.75 and 0.25 /
		// 0.5 gives top -0.5.
		float	xmin, xmax, ymin, ymax;
		float	left, right, bottom, top;
	};

	// Aspect ratio 0.5: y extents are doubled and change sign.
	const RectCase cases[] =
	{
		{-0.5F, 0.25F, -0.125F, 0.25F, -0.5F, 0.25F, -0.5F, 0.25F},
		{-3.0F, 2.0F, -1.0F, 1.0F, -1.0F, 1.0F, -1.0F, 1.0F},
		{0.5F, 4.0F, 0.25F, 0.375F, 0.5F, 1.0F, -0.75F, -0.5F}
	};

	RemoteCameraObject camera(1.0F, 0.5F, K::identity_4D, Vector4D(0.0F, 0.0F, 1.0F, 0.0F));
	for (const RectCase& c : cases)
	{
		// One camera takes all the cases in turn. The second is wider than the first, so a call
		// must replace the old rectangle rather than narrow it.
		camera.SetProjectionRect(c.xmin, c.xmax, c.ymin, c.ymax);
		const ProjectionRect& rect = camera.GetProjectionRect();
		EXPECT_EQ(rect.left, c.left);
		EXPECT_EQ(rect.right, c.right);
		EXPECT_EQ(rect.bottom, c.bottom);
		EXPECT_EQ(rect.top, c.top);
	}
}

TEST(CameraObjectTest, ProjectSphereBoundsTheSphereOnScreen)
{
	// 7 lies outside the screen range of -1 to 1, so any write to the rectangle is noticed.
	const ProjectionRect untouched = {7.0F, 7.0F, 7.0F, 7.0F};
	FrustumCameraObject camera(2.0F, 0.5F);

	struct SphereCase
	{
		const char		*label;
		Point3D			center;
		float			radius;
		int32			expect;
	};

	// Centers are in a space where the view runs along negative z. A distance equal to the radius
	// already counts as containing the eye. The last case has tan = 1 / sqrt(1.25), about 0.89;
	// times the focal length 2 that passes 1 and is clamped.
	const SphereCase cases[] =
	{
		{"eye inside", Point3D(0.5F, 0.0F, -0.5F), 1.0F, kSphereContainsEye},
		{"eye on the surface", Point3D(0.0F, 0.0F, -1.0F), 1.0F, kSphereContainsEye},
		{"wholly behind", Point3D(0.0F, 0.0F, 10.0F), 1.0F, kSphereNotOnScreen},
		{"behind and off to the side", Point3D(3.0F, 2.0F, 4.0F), 1.0F, kSphereNotOnScreen},
		{"right of the view", Point3D(10.0F, 0.0F, -5.0F), 1.0F, kSphereNotOnScreen},
		{"below the view", Point3D(0.0F, -30.0F, -5.0F), 1.0F, kSphereNotOnScreen},
		{"large and near", Point3D(0.0F, 0.0F, -1.5F), 1.0F, kSphereProjected}
	};

	for (const SphereCase& c : cases)
	{
		SCOPED_TRACE(c.label);
		ProjectionRect rect = untouched;
		EXPECT_EQ(camera.ProjectSphere(c.center, c.radius, &rect), c.expect);
		if (c.expect != kSphereProjected)
		{
			EXPECT_EQ(rect.left, untouched.left);
			continue;
		}

		// A sphere wider than the view never widens the rectangle past the screen.
		EXPECT_EQ(rect.left, -1.0F);
		EXPECT_EQ(rect.right, 1.0F);
		EXPECT_EQ(rect.bottom, -1.0F);
		EXPECT_EQ(rect.top, 1.0F);
	}

	// On the view axis at distance d, the tangent half-angle has tan = r / sqrt(d^2 - r^2): the rectangle is
	// the focal length times that across, and the vertical scale divides by the aspect ratio.
	ProjectionRect rect;
	ASSERT_EQ(camera.ProjectSphere(Point3D(0.0F, 0.0F, -13.0F), 5.0F, &rect), kSphereProjected);
	// sqrt(169 - 25) = 12, so half is about 0.833. Vertically, dividing by 0.5 gives about 1.67,
	// which the screen edge cuts to 1.
	float half = 2.0F * 5.0F / 12.0F;
	EXPECT_NEAR(rect.left, -half, 1.0e-5F);
	EXPECT_NEAR(rect.right, half, 1.0e-5F);
	EXPECT_NEAR(rect.bottom, -1.0F, 1.0e-5F);
	EXPECT_NEAR(rect.top, 1.0F, 1.0e-5F);

	// Off the axis the sphere covers only its side of the screen.
	ASSERT_EQ(camera.ProjectSphere(Point3D(3.0F, 0.0F, -20.0F), 1.0F, &rect), kSphereProjected);
	EXPECT_GT(rect.left, 0.0F);
	EXPECT_LT(rect.right, 1.0F);
	// An estimate from the sphere's near side at its center depth, 0.2, rather than the exact
	// tangent, which explains the wide tolerance.
	EXPECT_NEAR(rect.left, 2.0F * (3.0F - 1.0F) / 20.0F, 0.02F);
	EXPECT_NEAR(rect.bottom, -rect.top, 1.0e-5F);
}

TEST(CameraObjectTest, SettingsHoldTheZoneFlag)
{
	FrustumCameraObject camera(1.0F, 1.0F);
	EXPECT_EQ(camera.GetSettingCount(), 0);
	ASSERT_EQ(camera.GetCategoryCount(), 1);

	const char *title = nullptr;
	EXPECT_EQ(camera.GetCategoryType(0, &title), kObjectCamera);
	EXPECT_NE(title, nullptr);
	title = nullptr;
	// An index past the end gives type 0 and leaves the title pointer alone.
	EXPECT_EQ(camera.GetCategoryType(1, &title), 0U);
	EXPECT_EQ(title, nullptr);

	EXPECT_EQ(camera.GetCategorySettingCount(kObjectCamera), 2);
	EXPECT_EQ(camera.GetCategorySettingCount('NODE'), 0);
	// GetCategorySetting hands over a setting that the caller must delete, so even an expected
	// null is wrapped.
	EXPECT_FALSE(std::unique_ptr<Setting>(camera.GetCategorySetting('NODE', 0, 0)));
	EXPECT_FALSE(std::unique_ptr<Setting>(camera.GetCategorySetting(kObjectCamera, 2, 0)));

	// Asked for settings shared by several objects, the category shows only its heading.
	std::unique_ptr<Setting> heading(camera.GetCategorySetting(kObjectCamera, 0, 0x01));
	ASSERT_TRUE(heading);
	EXPECT_EQ(heading->GetSettingType(), 'HEAD');
	EXPECT_EQ(heading->GetSettingIdentifier(), 'FLAG');
	EXPECT_FALSE(std::unique_ptr<Setting>(camera.GetCategorySetting(kObjectCamera, 1, 0x01)));

	// A bit other than the zone flag, set to show that changing the setting leaves the other flags
	// in place.
	camera.SetCameraFlags(0x10);
	std::unique_ptr<Setting> flag(camera.GetCategorySetting(kObjectCamera, 1, 0));
	ASSERT_TRUE(flag);
	EXPECT_EQ(flag->GetSettingIdentifier(), 'EXTN');
	BooleanSetting *boolean = static_cast<BooleanSetting *>(flag.get());
	EXPECT_FALSE(boolean->GetBooleanValue());

	boolean->SetBooleanValue(true);
	camera.SetCategorySetting(kObjectCamera, boolean);
	EXPECT_EQ(camera.GetCameraFlags(), 0x10U | kCameraFindZoneByPosition);
	EXPECT_TRUE(static_cast<BooleanSetting *>(std::unique_ptr<Setting>(camera.GetCategorySetting(kObjectCamera, 1, 0)).get())->GetBooleanValue());

	// Another category, or another kind of setting under the identifier, changes nothing.
	boolean->SetBooleanValue(false);
	camera.SetCategorySetting('NODE', boolean);
	EXPECT_EQ(camera.GetCameraFlags(), 0x10U | kCameraFindZoneByPosition);
	// Carries the right identifier but the wrong kind. The identifier alone must not be enough to
	// read it as a boolean.
	IntegerSetting other('EXTN', 0, "", 0, 1, 1);
	camera.SetCategorySetting(kObjectCamera, &other);
	EXPECT_EQ(camera.GetCameraFlags(), 0x10U | kCameraFindZoneByPosition);

	// The same false setting under the right category does clear the flag, so it was the category
	// that stopped it above.
	camera.SetCategorySetting(kObjectCamera, boolean);
	EXPECT_EQ(camera.GetCameraFlags(), 0x10U);
}
