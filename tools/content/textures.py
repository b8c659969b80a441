#!/usr/bin/env python3
"""Writes the recipes of the game's textures (cockpit display, lamp icons, menu and loading pictures, the
intro and outro, particles, flames and the windscreen rain) under Data-source/Game/. Run by hand after
changing one; the build draws them."""
import math
import sys

from recipes import write_all

TEXTURES = {}

def texture(name, comment, size, steps, alpha=True, wrap='CLMP', origin=False, mipmaps=False):
    # Interface images put the first stored row at the top of the quad, so pictures are stored top row first;
    # origin=True stores the bottom row first, as the effects' textures are addressed.
    text = '# %s\nsize %d %d\nformat RGBA\n' % (comment, size[0], size[1])
    if alpha:
        text += 'alpha OPAC\n'
    text += 'wrap %s %s %s\n' % (wrap, wrap, wrap)
    if origin:
        text += 'origin bottom\n'
    if not mipmaps:
        text += 'mipmaps off\n'
    TEXTURES[name] = text + '\n'.join(steps) + '\n'

def dial(marks, start, end, radius, colour):
    """Tick marks around a dial from angle start to end (radians, clockwise from straight down)."""
    steps = []
    for k in range(marks + 1):
        a = start + (end - start) * k / marks
        x0 = 128 - math.sin(a) * radius
        y0 = 128 + math.cos(a) * radius
        inner = radius - (18 if k % 2 == 0 else 10)
        x1 = 128 - math.sin(a) * inner
        y1 = 128 + math.cos(a) * inner
        steps.append('line %d %d %d %d %d %s' % (x0, y0, x1, y1, 4 if k % 2 == 0 else 2, colour))
    return steps

def main():
    display = 'texture/interface/display/'
    # The drive lever: a gate with the five positions and the knob at the chosen one.
    for index, name in enumerate(['driveLeverBackward', 'driveLeverNull', 'driveLeverDrive', 'driveLeverMaxLevel2', 'driveLeverMaxLevel1']):
        y = 36 + index * 46
        texture(display + name, 'The drive lever in position %d of R, N, D, 2, 1.' % index, (128, 256),
                ['fill 00000000', 'in 24 16 80 224 fill 202428C0', 'in 24 16 80 224 frame 3 A0A8B0FF',
                 'line 64 36 64 220 6 606870FF'] + ['line 48 %d 80 %d 2 C0C8D0FF' % (36 + k * 46, 36 + k * 46) for k in range(5)]
                + ['in 40 %d 48 20 disc FFC040FF A06010FF' % (y - 10)])
    texture(display + 'tachometer01_x256', 'The speed dial: its face and scale up to 136 km/h.', (256, 256),
            ['fill 00000000', 'disc 101418F0', 'in 8 8 240 240 disc 20262CF0 0C1014F0'] + dial(14, 1.0, 5.3, 112, 'E0E8F0FF'))
    texture(display + 'tachometer02_x256', "The speed dial's glass and the hub over the needle.", (256, 256),
            ['fill 00000000', 'in 112 112 32 32 disc 303840FF 101418FF', 'in 16 16 224 224 disc FFFFFF10 FFFFFF00'])
    texture(display + 'barometer01_x256', 'The pressure dial: its face and scale.', (256, 256),
            ['fill 00000000', 'disc 101418F0', 'in 8 8 240 240 disc 20262CF0 0C1014F0'] + dial(10, 0.85, 5.4, 112, 'E0E8F0FF')
            + ['line 40 200 70 170 6 E03020FF'])
    texture(display + 'barometer02_x256', "The pressure dial's glass and hub.", (256, 256),
            ['fill 00000000', 'in 112 112 32 32 disc 303840FF 101418FF', 'in 16 16 224 224 disc FFFFFF10 FFFFFF00'])
    texture(display + 'mobilephone', 'The mobile phone, ringing.', (256, 256),
            ['fill 00000000', 'in 72 24 112 208 fill 202428FF', 'in 72 24 112 208 bevel 4 60686EFF 0C0C10FF',
             'in 84 60 88 100 gradient vertical 60C0E0FF 2070A0FF'] + ['in %d %d 16 12 fill 80888EFF' % (88 + 28 * (k % 3), 172 + 16 * (k // 3)) for k in range(6)])
    texture(display + 'radiotransceiver', 'The bus radio, calling.', (256, 256),
            ['fill 00000000', 'in 32 72 192 112 fill 303438FF', 'in 32 72 192 112 bevel 4 70787EFF 101418FF',
             'in 48 96 96 48 fill 102010FF', 'in 52 104 88 8 fill 40E040FF', 'in 168 100 40 40 disc 606870FF 202428FF',
             'line 200 72 232 20 4 202428FF'])
    texture(display + 'metrocard', 'A travel card held up to the driver.', (256, 256),
            ['fill 00000000', 'in 32 64 192 128 fill 2060C0FF', 'in 32 64 192 128 frame 4 E0E8F0FF',
             'in 48 150 40 28 fill E0C040FF', 'in 48 80 160 12 fill E0E8F0FF', 'in 48 100 110 8 fill E0E8F0FF'])
    texture(display + 'hardcash', 'Coins and a note held out to pay.', (256, 256),
            ['fill 00000000', 'in 24 96 160 88 fill 70A070FF', 'in 24 96 160 88 frame 4 406040FF', 'in 84 116 48 48 disc A0C8A0FF',
             'in 150 40 64 64 disc E0C060FF 907020FF', 'in 176 70 56 56 disc D0D0D8FF 808088FF'])
    texture(display + 'ticket', 'The printed ticket handed to the passenger.', (256, 256),
            ['fill 00000000', 'in 64 32 128 192 fill F4F0E8FF', 'in 64 32 128 192 frame 2 B0A890FF']
            + ['in 80 %d %d 6 fill 404040FF' % (60 + 22 * k, 96 - 12 * (k % 3)) for k in range(7)])
    # Indicator lamps: each lamp's pictogram in its own colour, bright and haloed when on, the same colour dim
    # when off, so that a glance tells them apart at the 20 to 30 pixels they are drawn at.
    icons = {
        'leftBlink': ('30E040', ['line 46 32 14 32 10 C', 'line 14 32 30 16 10 C', 'line 14 32 30 48 10 C']),
        'rightBlink': ('30E040', ['line 18 32 50 32 10 C', 'line 50 32 34 16 10 C', 'line 50 32 34 48 10 C']),
        'warnblink': ('FF3828', ['line 32 8 8 54 8 C', 'line 8 54 56 54 8 C', 'line 56 54 32 8 8 C', 'line 32 26 22 44 6 C', 'line 22 44 42 44 6 C', 'line 42 44 32 26 6 C']),
        'headlamps': ('40E060', ['in 6 14 30 36 disc C', 'line 40 22 60 28 6 C', 'line 40 32 60 38 6 C', 'line 40 42 60 48 6 C']),
        'blendlamps': ('3C78FF', ['in 6 14 30 36 disc C', 'line 40 20 60 20 6 C', 'line 40 32 60 32 6 C', 'line 40 44 60 44 6 C']),
        'handbrake': ('FF3020', ['in 6 6 52 52 disc C', 'in 14 14 36 36 disc 141414FF', 'line 32 21 32 35 8 C', 'line 32 44 32 45 8 C']),
        'kneeling': ('FFB020', ['in 6 18 52 22 fill C', 'line 10 46 54 54 7 C', 'line 32 4 32 16 7 C']),
        'lift': ('FFB020', ['in 10 8 44 10 fill C', 'line 32 18 32 54 7 C', 'line 20 42 32 54 7 C', 'line 44 42 32 54 7 C']),
        'door': ('FFD830', ['in 12 6 40 52 frame 6 C', 'line 32 6 32 58 6 C']),
        'exit': ('FFD830', ['in 8 6 30 52 frame 6 C', 'line 30 32 58 32 7 C', 'line 58 32 46 20 7 C', 'line 58 32 46 44 7 C']),
        'stop': ('FF7820', ['in 6 6 52 52 disc C', 'in 13 25 38 14 fill 00000000']),
    }

    def dim(colour, share):
        return ''.join('%02X' % int(int(colour[k:k + 2], 16) * share) for k in (0, 2, 4))

    for name, (colour, shape) in icons.items():
        for state, steps in (('Off', [step.replace(' C', ' ' + dim(colour, 0.3) + 'FF') for step in shape]),
                             ('On', ['falloff %s70 %s00' % (colour, colour)] + [step.replace(' C', ' ' + colour + 'FF') for step in shape])):
            texture(display + 'icons/' + name + state, 'Indicator lamp %s, %s.' % (name, state.lower()), (64, 64),
                    ['fill 00000000'] + steps)
    # The pictures' areas count from the top row down.
    texture('texture/interface/menu/loading', 'The loading screen: the city at dusk behind a bus.', (512, 256),
            ['gradient vertical 1C2440FF E08050FF']
            + ['in %d %d 48 %d fill 181C28FF' % (20 + 60 * k, (k * 37) % 90, 186 - (k * 37) % 90) for k in range(8)]
            + ['in 0 186 512 70 fill 101018FF', 'in 120 36 272 70 fill D8C020FF', 'in 120 36 272 70 bevel 4 F0E060FF 806800FF']
            + ['in %d 48 40 30 fill 304050FF' % (140 + 50 * k) for k in range(5)]
            + ['in 150 88 36 36 disc 101010FF', 'in 326 88 36 36 disc 101010FF'], alpha=False)
    texture('game/intro', 'The intro picture: a yellow city bus at a stop in the morning sun.', (512, 256),
            ['gradient vertical 6090D0FF F0D8A0FF', 'in 0 196 512 60 fill 404448FF', 'in 0 192 512 8 fill A0A0A0FF', 'in 60 20 60 60 disc FFF0C0FF FFD080FF']
            + ['in 96 66 300 90 fill E8C818FF', 'in 96 66 300 90 bevel 5 FFF080FF 907800FF']
            + ['in %d 80 44 40 fill 405868FF' % (110 + 56 * k) for k in range(5)]
            + ['in 120 136 44 44 disc 181818FF', 'in 330 136 44 44 disc 181818FF', 'in 420 76 8 120 fill 505860FF', 'in 404 76 40 30 fill 208040FF'], alpha=False)
    texture('game/outro', 'The outro picture: the bus back in the depot under the night sky.', (512, 256),
            ['gradient vertical 080C20FF 283050FF']
            + ['in %d %d 3 3 fill FFFFFFFF' % ((k * 97) % 512, (k * 53) % 40) for k in range(30)]
            + ['in 40 56 432 130 fill 383C44FF', 'in 60 76 392 110 fill 101218FF', 'in 110 96 290 80 fill C8A818FF']
            + ['in %d 110 40 36 fill 202838FF' % (126 + 54 * k) for k in range(5)] + ['in 0 186 512 70 fill 202428FF'], alpha=False)
    texture('texture/interface/story/dienstplan', "The duty roster pinned inside the locker: a week's grid of shifts.", (512, 512),
            ['fill F4F0E4FF', 'in 24 24 464 464 frame 3 303030FF']
            + ['line 24 %d 488 %d 2 606060FF' % (24 + 58 * k, 24 + 58 * k) for k in range(9)]
            + ['line %d 24 %d 488 2 606060FF' % (24 + 66 * k, 24 + 66 * k) for k in range(8)]
            + ['in %d %d 50 40 fill %s' % (32 + 66 * (k % 7), 90 + 58 * (k // 7), ['F0C040FF', '60A0E0FF', 'E07060FF'][k % 3]) for k in range(21)])
    # Particles and fire.
    texture('texture/particle/smoke', 'A soft grey puff of smoke.', (64, 64), ['fill 00000000', 'falloff 606060C0 60606000'], mipmaps=True, origin=True)
    texture('texture/particle/smokeWhite', 'A soft white puff of smoke.', (64, 64), ['fill 00000000', 'falloff F0F0F0C0 F0F0F000'], mipmaps=True, origin=True)
    texture('texture/Trail', 'A soft plume of water spray.', (64, 64), ['fill 00000000', 'falloff D0E0F0A0 D0E0F000'], mipmaps=True, origin=True)
    texture('texture/Splash', 'A splash of water drops.', (64, 64),
            ['fill 00000000'] + ['in %d %d 10 10 disc E0F0FFC0' % (10 + (k * 23) % 44, 10 + (k * 37) % 44) for k in range(9)], mipmaps=True, origin=True)
    texture('effects/Heat', 'The heat shimmer: a soft offset bump drawn into the distortion pass.', (64, 64),
            ['fill 80808000', 'falloff 8080FF80 80808000'], mipmaps=True, origin=True)
    texture('texture/Flame', 'A flame tongue, yellow at the root and red at the tip.', (64, 128),
            ['fill 00000000', 'in 12 0 40 128 gradient vertical FFE060FF C0200000', 'in 8 0 48 40 disc FFF0A0FF FFA020FF'], mipmaps=True, origin=True)
    texture('texture/FireFlare', 'The glow of a fire seen from afar.', (64, 64), ['fill 00000000', 'falloff FFC060FF FF802000'], mipmaps=True, origin=True)
    texture('texture/particle/rain', 'A falling rain streak.', (8, 64), ['fill 00000000', 'in 3 0 2 64 gradient vertical C0D0E0A0 C0D0E000'], mipmaps=True, origin=True)
    # The windscreen rain: the bus draws drops into these at run time; the recipes give the clean glass.
    texture('texture/bus/rainFront', 'Clean front glass, into which the bus stamps raindrops.', (256, 128), ['fill A0B0C018'], wrap='CLMP', origin=True)
    texture('texture/bus/rainSide', 'Clean side glass, into which the bus stamps raindrops.', (256, 128), ['fill A0B0C018'], wrap='CLMP', origin=True)
    write_all(TEXTURES, '.texture')
    print('%d textures' % len(TEXTURES))
    return 0

if __name__ == '__main__':
    sys.exit(main())
