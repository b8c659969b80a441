/*
 * Turns a particle list into vertex data, with one routine for each way of drawing. Each routine
 * walks the list from firstParticle, skips particles whose emitDelay is still positive, writes
 * into the arrays that Preprocess carved out of one block, and returns the number of vertices
 * written. The camera-driven routines also drop particles outside the view, so the output is
 * packed and a vertex number says nothing about a particle's place in the list. The streak and
 * trail routines write 16-bit indices as well and set the primitive range of the first render
 * segment themselves.
 */
#include "effects/ParticleSystem.h"
#include "world/Camera.h"
#include "world/World.h"

#include <cmath>
#include <cstring>

using namespace Kz;

namespace
{
	// 16-bit indices reach this many vertices; the indexed styles stop there.
	constexpr int32 kMaxIndexedVertexCount = 65536;

	// Writes any pair of floats; BuildQuads uses it for billboard offsets as well as for texture
	// coordinates.
	void SetTexcoord(float *texcoord, float u, float v)
	{
		texcoord[0] = u;
		texcoord[1] = v;
	}

	void SetDirection(float *direction, const Vector3D& v, float w)
	{
		direction[0] = v.x;
		direction[1] = v.y;
		direction[2] = v.z;
		direction[3] = w;
	}
}

// Writes four vertices per visible particle, all at the particle's centre. The corners differ only
// in the offset pair, so the offset array must advance in step with the positions.
int32 ParticleSystem::BuildQuads(const FrustumCamera *camera)
{
	const Transform4D& transform = GetWorldTransform();
	bool infinite = ((particleSystemFlags & kParticleSystemInfinite) != 0);

	int32 count = 0;
	Point3D *position = positionArray;
	ColorRGBA *color = colorArray;
	float *texcoord = texcoordArray;
	float *offset = offsetArray;

	for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
	{
		if (particle->emitDelay > 0)
		{
			continue;
		}

		float r = particle->radius;
		// An infinite system treats the position as a direction: converting it to a Vector3D
		// leaves the transform's translation out of the product.
		bool visible = (infinite) ? camera->DirectionVisible(transform * Vector3D(particle->position.x, particle->position.y, particle->position.z), r) : camera->SphereVisible(transform * particle->position, r);
		if (!visible)
		{
			continue;
		}

		float a = r;
		float c = -r;
		if (particle->orientation != 0)
		{
			// The top byte of orientation picks one of 256 table steps. Step 0 has s = 0 and t =
			// 1, giving a = r and c = -r, the same values as the unrotated case. A quarter turn
			// has s = 1 and t = 0, so a = c = r and the first corner moves from (-r, -r) to (r,
			// -r).
			uint32 k = particle->orientation >> 24;
			float s = Math::TableValue(Math::sineTable, k);
			float t = Math::TableValue(Math::cosineTable, k);
			a = r * (s + t);
			c = r * (s - t);
		}

		for (int32 i = 0; i < 4; i++)
		{
			position[i] = particle->position;
			color[i] = particle->color;
		}

		SetTexcoord(texcoord, 0.0F, 0.0F);
		SetTexcoord(texcoord + 2, 0.0F, 1.0F);
		SetTexcoord(texcoord + 4, 1.0F, 1.0F);
		SetTexcoord(texcoord + 6, 1.0F, 0.0F);
		SetTexcoord(offset, c, -a);
		SetTexcoord(offset + 2, -a, -c);
		SetTexcoord(offset + 4, -c, a);
		SetTexcoord(offset + 6, a, c);

		position += 4;
		color += 4;
		texcoord += 8;
		offset += 8;
		count += 4;
	}

	return (count);
}

// Point sprites need one vertex per particle, with the radius as a single float in the offset
// array. Preprocess declares that array with one component in point mode, so the two must change
// together.
int32 ParticleSystem::BuildPoints(const FrustumCamera *camera)
{
	const Transform4D& transform = GetWorldTransform();
	bool infinite = ((particleSystemFlags & kParticleSystemInfinite) != 0);

	int32 count = 0;
	for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
	{
		if (particle->emitDelay > 0)
		{
			continue;
		}

		float r = particle->radius;
		bool visible = (infinite) ? camera->DirectionVisible(transform * Vector3D(particle->position.x, particle->position.y, particle->position.z), r) : camera->SphereVisible(transform * particle->position, r);
		if (visible)
		{
			positionArray[count] = particle->position;
			colorArray[count] = particle->color;
			offsetArray[count] = r;
			count++;
		}
	}

	return (count);
}

// Draws each particle as a band reaching back from its position over the distance covered in the
// world's streak time. A particle that hardly moves becomes a square of four vertices instead of
// eight, so quads are counted apart from vertices.
int32 ParticleSystem::BuildStreaks(const FrustumCamera *camera)
{
	const Transform4D& transform = GetWorldTransform();
	const World *world = GetWorld();
	// Without a world the time is zero, every displacement is zero and all particles take the
	// square path.
	float halfTime = ((world) ? world->GetStreakTime() : 0.0F) * 0.5F;
	const Vector3D& cameraY = camera->GetWorldTransform()[1];

	static const float kStreakV[8] = {0.0625F, 0.0625F, 0.53125F, 0.53125F, 0.53125F, 0.53125F, 1.0F, 1.0F};

	int32 count = 0;
	int32 quadCount = 0;
	uint16 *index = indexArray;

	for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
	{
		if (particle->emitDelay > 0)
		{
			continue;
		}

		// Room for a full streak is demanded before it is known whether a square would do. At
		// count = 65528 the test still passes and the last index is 65535, the largest a uint16
		// holds.
		if (count + 8 > kMaxIndexedVertexCount)
		{
			break;
		}

		const Point3D& p = particle->position;
		float r = particle->radius;
		Vector3D d = particle->velocity * halfTime;
		float d2 = SquaredMagnitude(d);

		Point3D *position = positionArray + count;
		ColorRGBA *color = colorArray + count;
		float *direction = directionArray + count * 4;
		float *texcoord = texcoordArray + count * 2;

		// Below a length of 0.001 the direction is too poorly defined to normalise, and a zero
		// length would divide by zero. The camera's y axis stands in for it.
		if (d2 < 1.0e-6F)
		{
			if (!camera->SphereVisible(transform * p, r))
			{
				continue;
			}

			Vector3D a = cameraY * r;
			position[0] = p + a;
			position[1] = p + a;
			position[2] = p - a;
			position[3] = p - a;

			static const float kSquareSign[4] = {-1.0F, 1.0F, 1.0F, -1.0F};
			for (int32 i = 0; i < 4; i++)
			{
				color[i] = particle->color;
				SetDirection(direction + i * 4, cameraY, kSquareSign[i] * r);
			}

			SetTexcoord(texcoord, 0.0F, 0.0F);
			SetTexcoord(texcoord + 2, 1.0F, 0.0F);
			SetTexcoord(texcoord + 4, 1.0F, 1.0F);
			SetTexcoord(texcoord + 6, 0.0F, 1.0F);

			for (int32 i = 0; i < 4; i++)
			{
				index[i] = (uint16) (count + i);
			}

			index += 4;
			quadCount++;
			count += 4;
			continue;
		}

		float length = sqrtf(d2);
		Vector3D u = d * (1.0F / length);
		// d is half the streak, so p - d is its middle, and length + r reaches the ends of both
		// caps.
		if (!camera->SphereVisible(transform * (p - d), length + r))
		{
			continue;
		}

		Vector3D e = u * (length + r);
		// These four points run along u from the tail cap to the head cap. With length = 2 and r =
		// 0.5 they lie at -4.5, -4, 0 and 0.5 from p. Each serves two vertices, which differ in
		// the sign of the half width and in the first texture coordinate.
		Point3D corner[4] = {p - d - e, p - d * 2.0F, p, p - d + e};
		for (int32 i = 0; i < 8; i++)
		{
			position[i] = corner[i >> 1];
			color[i] = particle->color;
			SetDirection(direction + i * 4, u, (i & 1) ? r : -r);
			SetTexcoord(texcoord + i * 2, (float) (i & 1), kStreakV[i]);
		}

		// Three quads share the vertex pairs between them: tail cap, body and head cap.
		static const uint16 kStreakIndex[12] = {0, 1, 3, 2, 2, 3, 5, 4, 4, 5, 7, 6};
		for (int32 i = 0; i < 12; i++)
		{
			index[i] = (uint16) (count + kStreakIndex[i]);
		}

		index += 12;
		quadCount += 3;
		count += 8;
	}

	// The range counts primitives, not vertices: a streak adds three and a square adds one.
	GetRenderable()->GetFirstRenderSegment()->SetPrimitiveRange(0, quadCount);
	return (count);
}

// Builds flat quads from the particle's own rotation, so the corners are final positions and no
// offsets are written. The cast requires that the pool behind this style holds OrientedParticle
// elements.
int32 ParticleSystem::BuildOriented(const FrustumCamera *camera)
{
	const Transform4D& transform = GetWorldTransform();

	int32 count = 0;
	Point3D *position = positionArray;
	ColorRGBA *color = colorArray;
	float *texcoord = texcoordArray;

	for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
	{
		if ((particle->emitDelay > 0) || (!camera->SphereVisible(transform * particle->position, particle->radius)))
		{
			continue;
		}

		const OrientedParticle *oriented = static_cast<const OrientedParticle *>(particle);
		Matrix3D rotation = oriented->rotation.GetRotationMatrix();
		Vector3D x = rotation[0] * particle->radius;
		Vector3D y = rotation[1] * particle->radius;

		const Point3D& p = particle->position;
		position[0] = p - x - y;
		position[1] = p + x - y;
		position[2] = p + x + y;
		position[3] = p - x + y;
		for (int32 i = 0; i < 4; i++)
		{
			color[i] = particle->color;
		}

		SetTexcoord(texcoord, 0.0F, 0.0F);
		SetTexcoord(texcoord + 2, 0.0F, 1.0F);
		SetTexcoord(texcoord + 4, 1.0F, 1.0F);
		SetTexcoord(texcoord + 6, 1.0F, 0.0F);

		position += 4;
		color += 4;
		texcoord += 8;
		count += 4;
	}

	return (count);
}

// Builds upright quads that rise from the particle's position along z. The first two vertices sit
// at the base and the last two at the top, while the signed radius in the direction array tells
// left from right.
int32 ParticleSystem::BuildColumns(const FrustumCamera *camera)
{
	const Transform4D& transform = GetWorldTransform();

	static const float kColumnSign[4] = {-1.0F, 1.0F, 1.0F, -1.0F};
	static const float kColumnTexcoord[4][2] = {{0.0F, 0.0F}, {1.0F, 0.0F}, {1.0F, 1.0F}, {0.0F, 1.0F}};

	int32 count = 0;
	for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
	{
		if (particle->emitDelay > 0)
		{
			continue;
		}

		float h;
		// In this style the orientation field holds the bits of a float height, so it is copied
		// bytewise and not converted as an integer.
		memcpy(&h, &particle->orientation, 4);
		float r = particle->radius;
		const Point3D& p = particle->position;
		float halfHeight = h * 0.5F;
		// The sphere is centred halfway up and reaches the corners: r = 3 and h = 8 give a centre
		// 4 above the base and a radius of 5.
		if (!camera->SphereVisible(transform * Point3D(p.x, p.y, p.z + halfHeight), sqrtf(r * r + halfHeight * halfHeight)))
		{
			continue;
		}

		const ColumnParticle *column = static_cast<const ColumnParticle *>(particle);
		Point3D top(p.x, p.y, p.z + h);
		for (int32 i = 0; i < 4; i++)
		{
			int32 v = count + i;
			positionArray[v] = (i < 2) ? p : top;
			colorArray[v] = particle->color;

			float *first = directionArray + v * 4;
			first[0] = kColumnSign[i] * r;
			first[1] = column->vertexValue;
			first[2] = column->extraValue[0];
			first[3] = column->extraValue[1];

			float *texcoord = texcoordArray + v * 4;
			texcoord[0] = kColumnTexcoord[i][0];
			texcoord[1] = kColumnTexcoord[i][1];
			texcoord[2] = column->texcoordValue[0];
			texcoord[3] = column->texcoordValue[1];

			memcpy(offsetArray + v * 4, column->attributeValue, 16);
		}

		count += 4;
	}

	return (count);
}

// Joins consecutive list entries into a ribbon, so list order is the trail's shape. Every emitted
// particle takes three vertices, two edges and a midpoint, even where no join follows; the fixed
// stride is what lets a join name the next pair as n + 3 and n + 4.
int32 ParticleSystem::BuildTrails(void)
{
	int32 count = 0;
	int32 triangleCount = 0;
	uint16 *index = indexArray;

	for (const Particle *particle = firstParticle; particle; particle = particle->nextParticle)
	{
		if (particle->emitDelay > 0)
		{
			continue;
		}

		if (count + 3 > kMaxIndexedVertexCount)
		{
			break;
		}

		const TrailParticle *trail = static_cast<const TrailParticle *>(particle);
		float r = particle->radius;
		float v = trail->trailTexcoord;

		int32 n = count;
		positionArray[n] = particle->position;
		positionArray[n + 1] = particle->position;
		colorArray[n] = particle->color;
		colorArray[n + 1] = particle->color;
		SetDirection(directionArray + n * 4, trail->trailDirection, -r);
		SetDirection(directionArray + (n + 1) * 4, trail->trailDirection, r);
		SetTexcoord(texcoordArray + n * 2, 0.0F, v);
		SetTexcoord(texcoordArray + (n + 1) * 2, 1.0F, v);

		// The join needs the next particle's vertices, so it is made only toward an emitted particle that still
		// fits the index range.
		const TrailParticle *next = static_cast<const TrailParticle *>(particle->nextParticle);
		if ((!(trail->trailEnd & 0xFF)) && (next) && (next->emitDelay <= 0) && (n + 8 <= kMaxIndexedVertexCount))
		{
			// The midpoint averages both particles and has zero width, so it stays on the centre
			// line. Without a join this slot is left unwritten and no index refers to it.
			positionArray[n + 2] = (particle->position + next->position) * 0.5F;
			colorArray[n + 2] = (particle->color + next->color) * 0.5F;
			SetDirection(directionArray + (n + 2) * 4, trail->trailDirection + next->trailDirection, 0.0F);
			SetTexcoord(texcoordArray + (n + 2) * 2, 0.5F, (v + next->trailTexcoord) * 0.5F);

			// Four triangles fan around midpoint 2, bounded by this particle's pair 0, 1 and the
			// next one's pair 3, 4.
			static const uint16 kJoinIndex[12] = {0, 1, 2, 0, 2, 3, 1, 4, 2, 2, 4, 3};
			for (int32 i = 0; i < 12; i++)
			{
				index[i] = (uint16) (n + kJoinIndex[i]);
			}

			index += 12;
			triangleCount += 4;
		}

		count += 3;
	}

	GetRenderable()->GetFirstRenderSegment()->SetPrimitiveRange(0, triangleCount);
	return (count);
}
