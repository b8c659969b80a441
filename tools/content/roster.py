#!/usr/bin/env python3
"""Writes the readable sources of the game's traffic cars, pedestrians, story characters and their
animations under Data-source/Game/. Run by hand after changing a table here; the build reads what it
writes. The same tables give the same files."""
import os
import sys

from recipes import GAME as ROOT, write

# The 64 traffic cars: asset name, length, width, height, and whether it is a taxi.
CAR_KINDS = [
    ('compact', 3.9, 1.7, 1.45), ('sedan', 4.7, 1.8, 1.45), ('estate', 4.8, 1.8, 1.5), ('van', 5.2, 2.0, 2.1),
    ('coupe', 4.3, 1.8, 1.3), ('suv', 4.6, 1.9, 1.75), ('pickup', 5.3, 1.9, 1.8), ('taxi', 4.7, 1.8, 1.5),
]
CARS = []
for index in range(64):
    kind = CAR_KINDS[index % len(CAR_KINDS)]
    CARS.append(('%s%02d' % (kind[0], index // len(CAR_KINDS) + 1), kind[1], kind[2], kind[3], kind[0] == 'taxi'))

# The 37 pedestrians: folder (first name and number), height, build, gender (0 male, 1 female) and voice.
FIRST_NAMES = ['Anna', 'Bernd', 'Clara', 'Dieter', 'Elif', 'Frank', 'Greta', 'Hans', 'Ilse', 'Jonas', 'Karin',
               'Lukas', 'Marta', 'Nils', 'Olga', 'Paul', 'Rosa', 'Sven', 'Tanja', 'Uwe', 'Vera', 'Wolf', 'Yara',
               'Zeno', 'Agnes', 'Boris', 'Carla', 'David', 'Emma', 'Felix', 'Gisela', 'Henrik', 'Irma', 'Jan',
               'Klara', 'Leon', 'Mia']
FEMALE = {'Anna', 'Clara', 'Elif', 'Greta', 'Ilse', 'Karin', 'Marta', 'Olga', 'Rosa', 'Tanja', 'Vera', 'Yara',
          'Agnes', 'Carla', 'Emma', 'Gisela', 'Irma', 'Klara', 'Mia'}
VOICES = 4
PEOPLE = []
for index, name in enumerate(FIRST_NAMES):
    female = name in FEMALE
    height = (1.58 if female else 1.70) + (index * 7 % 20) / 100.0
    build = 0.8 + (index * 5 % 9) / 10.0
    PEOPLE.append(('%s%02d' % (name, index + 1), height, build, 1 if female else 0, index % VOICES + 1))

# The story's cast: folder under model/characters/, height, build, the animations it needs, and the person
# the others see (gender, voice and name), which the player, who is no such person, lacks.
STORY_ANIMATIONS = ['idle', 'walk', 'talk', 'sit', 'sitIdle', 'sitTalk']
CAST = [('player', 1.80, 1.1, ['idle', 'walk', 'run', 'talk', 'jump', 'sit', 'sitIdle', 'sitTalk'], None),
        ('jakob', 1.76, 1.2, STORY_ANIMATIONS, (0, 1, 'Jakob')), ('lena', 1.68, 0.9, STORY_ANIMATIONS, (1, 1, 'Lena')),
        ('ines', 1.62, 0.9, STORY_ANIMATIONS, (1, 2, 'Ines')), ('npcA', 1.74, 1.0, STORY_ANIMATIONS, (0, 3, 'Passer-by')),
        ('npcB', 1.66, 1.3, STORY_ANIMATIONS, (1, 3, 'Passer-by'))]

# Animations of the five-node skeleton (hips, left leg, right leg, left arm, right arm).
HEADER = 'frames %d\ninterval 40\nnodes 5\n'
def arm_keys(frames, node, angles, axis='y'):
    lines = []
    for frame, angle in zip(frames, angles):
        lines.append('key %d %d position 0 %s 0.5 rotation %s %g' % (frame, node, '0.2' if node == 3 else '-0.2', axis, angle))
    return '\n'.join(lines) + '\n'

def sit_keys(frame, lean=0.0):
    return ('key %d 0 position 0 0 0.5 rotation y %g\n' % (frame, lean) +
            'key %d 1 position 0 0.1 0 rotation y -90\n' % frame + 'key %d 2 position 0 -0.1 0 rotation y -90\n' % frame)

ANIMATIONS = {
    'idle': HEADER % 50 + 'motion idle 2\n',
    'walk': HEADER % 25 + 'motion walk 0.7 0.03\n',
    'run': HEADER % 17 + 'motion walk 1.4 0.08\n',
    'talk': HEADER % 50 + 'motion idle 1\n' + arm_keys([0, 12, 25, 37, 49], 4, [-5, -40, -20, -45, -5]),
    'jump': HEADER % 20 + 'key 0 0 position 0 0 0.9\nkey 6 0 position 0 0 0.85\nkey 12 0 position 0 0 1.3\nkey 19 0 position 0 0 1\n'
            + arm_keys([0, 12, 19], 3, [0, -150, 0], 'x') + arm_keys([0, 12, 19], 4, [0, 150, 0], 'x'),
    'pay': HEADER % 40 + 'key 0 0 position 0 0 1\n' + arm_keys([0, 15, 25, 39], 4, [0, -70, -70, 0]),
    'sit': HEADER % 25 + 'key 0 0 position 0 0 1\nkey 24 0 position 0 0 0.5\nkey 0 1 position 0 0.1 0\nkey 24 1 position 0 0.1 0 rotation y -90\n'
           + 'key 0 2 position 0 -0.1 0\nkey 24 2 position 0 -0.1 0 rotation y -90\n',
    'sitIdle': HEADER % 50 + sit_keys(0) + sit_keys(25, 2) + sit_keys(49),
    'sitTalk': HEADER % 50 + sit_keys(0) + arm_keys([0, 12, 25, 37, 49], 4, [-10, -45, -25, -50, -10]),
}

def person_model(name, height, build, seed, person=None):
    """A figure's model; a person (gender, voice, name) carries them as its human property, and the player's
    own figure, which is no such person, has a level for being looked out of."""
    human = ' %s %d "%s"' % ('female' if person[0] else 'male', person[1], person[2]) if person else ' own'
    return '# %s, made by tools/content/roster.py.\nnode MODL "%s" {\n\tgenerate person %.2f %.2f %d%s\n}\n' % (name, name, height, build, seed, human)

def main():
    for index, (asset, length, width, height, taxi) in enumerate(CARS):
        write('model/carMdl/%s.model' % asset, '# Traffic car %d, made by tools/content/roster.py.\nnode MODL "%s" {\n\tgenerate car %.2f %.2f %.2f %d%s traffic\n}\n'
              % (index + 1, asset, length, width, height, index + 1, ' taxi' if taxi else ''))
    for index, (folder, height, build, gender, voice) in enumerate(PEOPLE):
        write('model/characters/general/%s/model.model' % folder, person_model(folder, height, build, index + 1, (gender, voice, folder.rstrip('0123456789'))))
        for animation in ('idle', 'walk', 'pay'):
            write('model/characters/general/%s/%s.anim' % (folder, animation), ANIMATIONS[animation])
    for index, (folder, height, build, animations, person) in enumerate(CAST):
        write('model/characters/%s/model.model' % folder, person_model(folder, height, build, 100 + index, person))
        for animation in animations:
            write('model/characters/%s/%s.anim' % (folder, animation), ANIMATIONS[animation])
    # The roster the game's code asks for, checked against the built data by the manifest test: the car
    # assets c001..c064 and the pedestrian folders p001..p037 in table order, with their nodes.
    # Each wheel of a traffic car turns in its pivot, which the traffic steers.
    wheels = ('steer_left', 'steer_right', 'rear_left', 'rear_right')
    lines = ['# Made by tools/content/roster.py: the traffic cars c001..c064 and the pedestrians p001..p037, in order.']
    for index, car in enumerate(CARS):
        lines.append('model model/carMdl/%s' % car[0])
        for node in ('chassis',) + wheels + tuple(wheel + '_pivot' for wheel in wheels) + ('brake', 'light', 'left_blink', 'right_blink') + (('taxi',) if car[4] else ()):
            lines.append('node model/carMdl/%s %s' % (car[0], node))
        lines.append('property model/carMdl/%s carp chassis' % car[0])
        lines += ['property model/carMdl/%s tire %s' % (car[0], wheel) for wheel in wheels]
    for person in PEOPLE:
        folder = 'model/characters/general/%s/' % person[0]
        lines.append('model %smodel' % folder)
        lines.append('node %smodel talk' % folder)
        lines.append('property %smodel humn Body' % folder)
        lines += ['anim %s%s' % (folder, animation) for animation in ('idle', 'walk', 'pay')]
        for kind in ('greetings/morning1', 'greetings/morning2', 'greetings/day1', 'greetings/day2', 'greetings/evening1', 'greetings/evening2'):
            lines.append('sound sound/speak/passenger/%s%d/%s' % ('female' if person[3] else 'male', person[4], kind))
    for folder, height, build, animations, person in CAST:
        lines.append('model model/characters/%s/model' % folder)
        if person:
            lines.append('property model/characters/%s/model humn Body' % folder)
        lines += ['anim model/characters/%s/%s' % (folder, animation) for animation in animations]
    with open(os.path.join(ROOT, '..', 'Game.roster.manifest'), 'w', newline='\n') as file:
        file.write('\n'.join(lines) + '\n')
    return 0

if __name__ == '__main__':
    sys.exit(main())
