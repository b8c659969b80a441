/*
 * Builds the collision shapes that bodies share, and saves and loads the triangle trees among
 * them. A tree gathers faces between BeginBuild and EndBuild, or reads them from a stream, and
 * both ways end in BuildTree, which lays a Bullet mesh shape over the collision's own arrays.
 * Primitives and hulls pass through WithOffset, which sets the shape that bodies use and who owns
 * it. A hull also keeps its surface triangles, from which its centre and inertia are integrated
 * later. Collisions are reference counted and delete themselves with the last release.
 */
#include "newton/NewtonInternal.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>
#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <cstring>

namespace
{
	// The serialised tree: the marker, the version, the counts, then the vertices (three floats each), the
	// triangles (three vertex indices each) and one attribute per triangle, all 32-bit little-endian words.
	constexpr uint32_t kTreeMarker = 0x4C4F434B;		// "KCOL" read as a little-endian word
	// The reader refuses any other version, so a change to the layout needs a new number here.
	constexpr uint32_t kTreeVersion = 1;

	// Far beyond any city; a count above it can only come from a damaged file.
	constexpr uint32_t kMaxTreeTriangleCount = 1U << 24;

	// Read in blocks, so that a short file fails before a large count has been allocated.
	constexpr uint32_t kReadBlockWords = 16384;

	// Hands the child to the collision and chooses the shape that bodies use. An identity offset
	// uses the child directly; any other wraps it in a compound, because a Bullet primitive sits
	// at its own origin. The collision owns both, since a compound does not delete its children.
	NewtonCollision *WithOffset(NewtonCollision *collision, btCollisionShape *child, const float *offsetMatrix)
	{
		collision->ownedChild.reset(child);
		if (offsetMatrix)
		{
			collision->offset = MatrixToTransform(offsetMatrix);
		}

		if (collision->offset == btTransform::getIdentity())
		{
			collision->shape = child;
			return (collision);
		}

		btCompoundShape *compound = new btCompoundShape(false, 1);
		compound->addChildShape(collision->offset, child);
		collision->ownedShape.reset(compound);
		collision->shape = compound;
		return (collision);
	}

	void WriteWords(NewtonSerialize *callback, void *handle, const uint32_t *word, size_t count)
	{
		// The words are stored little-endian, which is this machine's order.
		static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
		(*callback)(handle, word, (int) (count * 4));
	}

	// Fills the vector with count words, or gives false as soon as one block fails, leaving a
	// partial vector the caller must not use. A count of 40000 is read as 16384, 16384 and 7232
	// words.
	bool ReadWords(NewtonDeserialize *callback, void *handle, std::vector<uint32_t>& word, size_t count)
	{
		word.clear();
		while (word.size() < count)
		{
			size_t block = std::min<size_t>(count - word.size(), kReadBlockWords);
			size_t start = word.size();
			word.resize(start + block);
			if ((*callback)(handle, &word[start], (int) (block * 4)) == 0)
			{
				return (false);
			}
		}

		return (true);
	}

	// The volume, centre and inertia tensor of a closed triangle surface, by the divergence theorem over the
	// tetrahedra the triangles make with the origin.
	struct VolumeIntegral
	{
		// Signed: positive when the triangles wind outward, negative when they wind inward.
		double		volume = 0.0;
		// The integral of the position over the volume; divided by the volume it is the centre.
		double		first[3] = {};
		// The integrals of the products of two coordinates; the diagonal holds those of x², y² and
		// z².
		double		second[3][3] = {};

		void AddTriangle(const btVector3& a, const btVector3& b, const btVector3& c)
		{
			// The signed volume of the tetrahedron from the origin to the triangle; for the three
			// unit points on the axes it is 1/6. Parts outside the body are counted once with each
			// sign and cancel, so the origin need not lie inside.
			double v = a.dot(b.cross(c)) / 6.0;
			volume += v;
			for (int i = 0; i < 3; i++)
			{
				// A tetrahedron's centroid is the mean of its four corners, and the fourth, the
				// origin, adds nothing.
				first[i] += v * (a[i] + b[i] + c[i]) / 4.0;
				for (int j = 0; j < 3; j++)
				{
					// The exact integral over the tetrahedron. For the three unit points on the
					// axes with i = j = 0, the bracket is 2 and v is 1/6, which gives 1/60.
					second[i][j] += v / 20.0 * (2.0 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j]) + a[i] * b[j] + a[j] * b[i] + a[i] * c[j] + a[j] * c[i] + b[i] * c[j] + b[j] * c[i]);
				}
			}
		}
	};
}

// Replaces the shape with one made from the present arrays. Without triangles it leaves the shape
// null and gives false, and NewtonCreateBody then refuses the collision.
bool NewtonCollision::BuildTree(void)
{
	treeMesh.reset();
	treeInfoMap.reset();
	ownedShape.reset();
	shape = nullptr;
	if (treeAttribute.empty())
	{
		return (false);
	}

	// Bullet keeps these pointers and copies nothing, so the vertex and index arrays must neither
	// grow nor go while the shape is in use.
	btIndexedMesh mesh;
	mesh.m_numTriangles = (int) treeAttribute.size();
	mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char *>(treeIndex.data());
	mesh.m_triangleIndexStride = 3 * sizeof(int);
	mesh.m_numVertices = (int) (treeVertex.size() / 3);
	mesh.m_vertexBase = reinterpret_cast<const unsigned char *>(treeVertex.data());
	mesh.m_vertexStride = 3 * sizeof(float);
	mesh.m_indexType = PHY_INTEGER;
	mesh.m_vertexType = PHY_FLOAT;

	treeMesh.reset(new btTriangleIndexVertexArray);
	treeMesh->addIndexedMesh(mesh, PHY_INTEGER);
	btBvhTriangleMeshShape *tree = new btBvhTriangleMeshShape(treeMesh.get(), true);
	ownedShape.reset(tree);
	shape = tree;

	treeInfoMap.reset(new btTriangleInfoMap);
	// Records how neighbouring triangles meet and attaches the map to the shape. The contact-added
	// hook needs it to bend contacts on inner edges, so the map has to live as long as the shape.
	btGenerateInternalEdgeInfo(tree, treeInfoMap.get());
	return (true);
}

// The new tree has no shape yet; a body can be made from it only after a build that added faces.
NewtonCollision *NewtonCreateTreeCollision(const NewtonWorld *)
{
	return (new NewtonCollision(NewtonCollision::kTree));
}

void NewtonTreeCollisionBeginBuild(const NewtonCollision *tree)
{
	NewtonCollision *t = const_cast<NewtonCollision *>(tree);
	t->treeVertex.clear();
	t->treeIndex.clear();
	t->treeAttribute.clear();
	t->treeBuilding = true;
}

// Ignored outside a build and for fewer than three vertices. Five vertices become the triangles
// (0, 1, 2), (0, 2, 3) and (0, 3, 4), each with the attribute, so the face count goes up by three.
void NewtonTreeCollisionAddFace(const NewtonCollision *tree, int vertexCount, const float *vertex, int strideInBytes, int faceAttribute)
{
	NewtonCollision *t = const_cast<NewtonCollision *>(tree);
	if ((!t->treeBuilding) || (vertexCount < 3))
	{
		return;
	}

	// The stride is in bytes, so the step is made on a char pointer; vertices may sit inside
	// larger records.
	auto vertexAt = [vertex, strideInBytes](int index)
	{
		return (reinterpret_cast<const float *>(reinterpret_cast<const char *>(vertex) + (size_t) index * strideInBytes));
	};

	for (int a = 2; a < vertexCount; a++)
	{
		const int corner[3] = {0, a - 1, a};
		for (int b = 0; b < 3; b++)
		{
			const float *v = vertexAt(corner[b]);
			// The index is taken before the vertex is added, so it names the one about to go in.
			// Corners are repeated, not shared between triangles; Bullet's edge pass matches
			// neighbours by position.
			t->treeIndex.push_back((int) (t->treeVertex.size() / 3));
			t->treeVertex.insert(t->treeVertex.end(), v, v + 3);
		}

		t->treeAttribute.push_back(faceAttribute);
	}
}

// The optimize argument is not used; the bounding volume tree is built either way.
void NewtonTreeCollisionEndBuild(const NewtonCollision *tree, int)
{
	NewtonCollision *t = const_cast<NewtonCollision *>(tree);
	t->treeBuilding = false;
	t->BuildTree();
}

int NewtonTreeCollisionGetFaceCount(const NewtonCollision *tree)
{
	return ((int) tree->treeAttribute.size());
}

int NewtonTreeCollisionGetFaceAttribute(const NewtonCollision *tree, int face)
{
	return (((face >= 0) && (face < (int) tree->treeAttribute.size())) ? tree->treeAttribute[face] : 0);
}

// Calls back four times, for the header and the three arrays, and the reader takes them in the
// same order. A tree of one triangle is 16 + 36 + 12 + 4 = 68 bytes.
void NewtonTreeCollisionSerialize(const NewtonCollision *tree, NewtonSerialize *callback, void *handle)
{
	uint32_t header[4] = {kTreeMarker, kTreeVersion, (uint32_t) (tree->treeVertex.size() / 3), (uint32_t) tree->treeAttribute.size()};
	WriteWords(callback, handle, header, 4);
	WriteWords(callback, handle, reinterpret_cast<const uint32_t *>(tree->treeVertex.data()), tree->treeVertex.size());
	WriteWords(callback, handle, reinterpret_cast<const uint32_t *>(tree->treeIndex.data()), tree->treeIndex.size());
	WriteWords(callback, handle, reinterpret_cast<const uint32_t *>(tree->treeAttribute.data()), tree->treeAttribute.size());
}

NewtonCollision *NewtonCreateTreeCollisionFromSerialization(const NewtonWorld *, NewtonDeserialize *callback, void *handle)
{
	std::vector<uint32_t> header;
	if ((!ReadWords(callback, handle, header, 4)) || (header[0] != kTreeMarker) || (header[1] != kTreeVersion))
	{
		return (nullptr);
	}

	uint32_t vertexCount = header[2];
	uint32_t triangleCount = header[3];
	// A tree without triangles collides with nothing: as the static world it would be a city without
	// ground, so only a damaged file has one.
	if ((triangleCount == 0) || (vertexCount == 0) || (triangleCount > kMaxTreeTriangleCount) || (vertexCount > 3 * kMaxTreeTriangleCount))
	{
		return (nullptr);
	}

	std::vector<uint32_t> vertex, index, attribute;
	// All the arrays are read before the tree is made, so a short stream leaves nothing to delete.
	if ((!ReadWords(callback, handle, vertex, (size_t) vertexCount * 3)) || (!ReadWords(callback, handle, index, (size_t) triangleCount * 3)) || (!ReadWords(callback, handle, attribute, triangleCount)))
	{
		return (nullptr);
	}

	NewtonCollision *tree = new NewtonCollision(NewtonCollision::kTree);
	tree->treeVertex.resize(vertex.size());
	memcpy(tree->treeVertex.data(), vertex.data(), vertex.size() * 4);
	// A coordinate that is infinite or not a number would spoil the bounding boxes the tree is
	// searched by.
	for (float v : tree->treeVertex)
	{
		if (!std::isfinite(v))
		{
			delete tree;
			return (nullptr);
		}
	}

	for (uint32_t i : index)
	{
		// Bullet follows the indices through raw pointers without checking them, so one past the
		// end would read outside the vertex array.
		if (i >= vertexCount)
		{
			delete tree;
			return (nullptr);
		}

		tree->treeIndex.push_back((int) i);
	}

	tree->treeAttribute.assign(attribute.begin(), attribute.end());
	// The result needs no check: the triangle count was found to be above zero, which is all
	// BuildTree asks for.
	tree->BuildTree();
	return (tree);
}

NewtonCollision *NewtonCreateBox(const NewtonWorld *, float dx, float dy, float dz, const float *offsetMatrix)
{
	NewtonCollision *collision = new NewtonCollision(NewtonCollision::kConvex);
	// Bullet takes half extents: a box of 4 by 2 by 1 becomes (2, 1, 0.5).
	btBoxShape *box = new btBoxShape(btVector3(dx * 0.5F, dy * 0.5F, dz * 0.5F));

	// With its faces known, a box lying on a triangle touches it at its clipped face, not at one point that
	// would tip it over.
	box->initializePolyhedralFeatures();
	return (WithOffset(collision, box, offsetMatrix));
}

NewtonCollision *NewtonCreateSphere(const NewtonWorld *, float radiusX, float radiusY, float radiusZ, const float *offsetMatrix)
{
	NewtonCollision *collision = new NewtonCollision(NewtonCollision::kConvex);
	btVector3 centre(0.0F, 0.0F, 0.0F);
	btScalar unit = 1.0F;
	// One unit sphere scaled along each axis takes three radii, which may differ.
	btMultiSphereShape *sphere = new btMultiSphereShape(&centre, &unit, 1);
	sphere->setLocalScaling(btVector3(radiusX, radiusY, radiusZ));
	return (WithOffset(collision, sphere, offsetMatrix));
}

NewtonCollision *NewtonCreateCylinder(const NewtonWorld *, float radius, float height, const float *offsetMatrix)
{
	NewtonCollision *collision = new NewtonCollision(NewtonCollision::kConvex);
	// Half the length goes along x and the radius along the other two: height 2 and radius 0.5
	// give (1, 0.5, 0.5).
	return (WithOffset(collision, new btCylinderShapeX(btVector3(height * 0.5F, radius, radius)), offsetMatrix));
}

NewtonCollision *NewtonCreateCone(const NewtonWorld *, float radius, float height, const float *offsetMatrix)
{
	NewtonCollision *collision = new NewtonCollision(NewtonCollision::kConvex);
	// Unlike the cylinder, the cone takes its full height; its origin lies halfway between base
	// and apex.
	return (WithOffset(collision, new btConeShapeX(radius, height), offsetMatrix));
}

NewtonCollision *NewtonCreateConvexHull(const NewtonWorld *, int count, const float *vertexCloud, int strideInBytes, const float *offsetMatrix)
{
	if ((count < 4) || (!vertexCloud))
	{
		return (nullptr);
	}

	btConvexHullComputer computer;
	computer.compute(vertexCloud, strideInBytes, count, 0.0F, 0.0F);
	// A solid has at least four corners and four faces, so fewer of either means the points span
	// no volume.
	if ((computer.vertices.size() < 4) || (computer.faces.size() < 4))
	{
		return (nullptr);
	}

	NewtonCollision *collision = new NewtonCollision(NewtonCollision::kConvex);
	btConvexHullShape *hull = new btConvexHullShape;
	for (int a = 0; a < computer.vertices.size(); a++)
	{
		// Passing false puts off the bounding box, which is computed once below, after the margin
		// it includes has been set.
		hull->addPoint(computer.vertices[a], false);
	}

	// No margin around the points: a hull rests on its own faces, as the primitives do.
	hull->setMargin(0.0F);
	hull->recalcLocalAabb();
	hull->initializePolyhedralFeatures();

	// The surface is kept as triangles in the hull's own space, before the offset, for
	// NewtonConvexCollisionCalculateInertialMatrix.
	std::vector<btVector3>& triangle = collision->hullTriangle;
	for (int f = 0; f < computer.faces.size(); f++)
	{
		const btConvexHullComputer::Edge *first = &computer.edges[computer.faces[f]];
		const btConvexHullComputer::Edge *edge = first->getNextEdgeOfFace();
		const btVector3& a = computer.vertices[first->getSourceVertex()];
		// Walks the edges of the face and fans it from its first corner: a face p0 p1 p2 p3 gives
		// (p0, p1, p2) and (p0, p2, p3). The edge that returns to p0 ends the loop.
		while (edge->getTargetVertex() != first->getSourceVertex())
		{
			triangle.push_back(a);
			triangle.push_back(computer.vertices[edge->getSourceVertex()]);
			triangle.push_back(computer.vertices[edge->getTargetVertex()]);
			edge = edge->getNextEdgeOfFace();
		}
	}

	return (WithOffset(collision, hull, offsetMatrix));
}

// The ID goes on the shape that bodies use, so with an offset the compound carries it and not the
// child.
void NewtonConvexCollisionSetUserID(const NewtonCollision *collision, unsigned id)
{
	NewtonCollision *c = const_cast<NewtonCollision *>(collision);
	c->userID = id;
	if (c->shape)
	{
		c->shape->setUserIndex((int) id);
	}
}

unsigned NewtonConvexCollisionGetUserID(const NewtonCollision *collision)
{
	return (collision->userID);
}

// A hull is integrated exactly from its triangles. Other shapes, and a hull with next to no
// volume, take Bullet's own inertia for mass 1.
void NewtonConvexCollisionCalculateInertialMatrix(const NewtonCollision *collision, float *inertia, float *origin)
{
	const btTransform& offset = collision->offset;
	if (collision->hullTriangle.size() >= 3)
	{
		VolumeIntegral integral;
		const std::vector<btVector3>& triangle = collision->hullTriangle;
		for (size_t a = 0; a + 2 < triangle.size(); a += 3)
		{
			integral.AddTriangle(triangle[a], triangle[a + 1], triangle[a + 2]);
		}

		// The hull's faces may wind either way; the volume's sign says which.
		double sign = (integral.volume < 0.0) ? -1.0 : 1.0;
		integral.volume *= sign;
		for (int i = 0; i < 3; i++)
		{
			integral.first[i] *= sign;
			// Only the diagonal is turned, because nothing below reads the rest.
			integral.second[i][i] *= sign;
		}

		if (integral.volume > 1.0e-12)
		{
			btVector3 centre((float) (integral.first[0] / integral.volume), (float) (integral.first[1] / integral.volume), (float) (integral.first[2] / integral.volume));

			// The second moments per unit mass about the centre give the diagonal of the inertia tensor.
			double c[3] = {centre.x(), centre.y(), centre.z()};
			double s[3];
			for (int i = 0; i < 3; i++)
			{
				// Moves the moment from the origin to the centre. For a unit cube with a corner at
				// the origin this is 1/3 - 1/4 = 1/12 on each axis, and the sums of two below give
				// an inertia of 1/6.
				s[i] = integral.second[i][i] / integral.volume - c[i] * c[i];
			}

			btVector3 unitInertia((float) (s[1] + s[2]), (float) (s[0] + s[2]), (float) (s[0] + s[1]));
			FromVector(unitInertia, inertia);
			// The triangles were stored without the offset, so the centre is carried into the
			// collision's space here.
			FromVector(offset(centre), origin);
			return;
		}
	}

	// A tree has no child shape to ask and keeps these ones.
	btVector3 unitInertia(1.0F, 1.0F, 1.0F);
	if ((collision->kind == NewtonCollision::kConvex) && (collision->ownedChild))
	{
		collision->ownedChild->calculateLocalInertia(1.0F, unitInertia);
	}

	FromVector(unitInertia, inertia);
	FromVector(offset.getOrigin(), origin);
}

void NewtonCollisionCalculateAABB(const NewtonCollision *collision, const float *matrix, float *minPoint, float *maxPoint)
{
	// A collision without a shape gives an empty box at the world's origin, whatever the matrix.
	btVector3 low(0.0F, 0.0F, 0.0F), high(0.0F, 0.0F, 0.0F);
	if (collision->shape)
	{
		collision->shape->getAabb(MatrixToTransform(matrix), low, high);
	}

	FromVector(low, minPoint);
	FromVector(high, maxPoint);
}

// The creator and the bodies may release in any order; the last one deletes the collision with its
// shapes. Null is ignored, and the pointer must not be used after the caller's own release.
void NewtonReleaseCollision(const NewtonWorld *, const NewtonCollision *collision)
{
	NewtonCollision *c = const_cast<NewtonCollision *>(collision);
	if ((c) && (--c->referenceCount == 0))
	{
		delete c;
	}
}
