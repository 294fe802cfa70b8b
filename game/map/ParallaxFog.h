// The parallax (drawn behind the map) and the fog (drawn over it): one endlessly repeating image each, taken
// by number from the system database's image list (type 13) or by file name, scrolling by itself, following
// the camera by a fraction and moving with the screen shake.
//
// The settings are the screen state's system variables and strings (numbers, speeds, file names, fog blend
// and opacity) plus the follow divisors and file-given flags beside them. The map scene owns one layer of each
// kind, resets them with itself, calls UpdateScroll() once a frame (parallax first) and Draw() at the start
// (parallax) and end (fog) of the map drawing. It draws with the library's calls. Main thread only.
#pragma once

#include <cstdint>
#include <string>

namespace Game {

class ImageLayer {
public:
    explicit ImageLayer(bool fog) : isFog(fog) {}
    virtual ~ImageLayer() = default;

    // Back to no image (the map scene's reset).
    void Reset();
    // Takes over the number setting.
    void Change();
    // Takes over the file-name setting.
    void Load();
    // One scroll step.
    void UpdateScroll();
    void Draw();

    std::int32_t shownNumber = -1;
    std::int32_t imageEntry = -1;
    std::int32_t imageWidth = 0;
    std::int32_t imageHeight = 0;
    std::int32_t drawOffsetX = 0;
    std::int32_t drawOffsetY = 0;
    std::int32_t scrollAccumX = 0;
    std::int32_t scrollAccumY = 0;

private:
    int& Number() const;
    int& SpeedX() const;
    int& SpeedY() const;
    int& Divisor() const;
    std::string& FileName() const;
    bool FileGiven() const;
    void ClearFileGiven() const;
    void TakeImage(const std::string& name);

    bool isFog;
};

class ParallaxLayer : public ImageLayer {
public:
    ParallaxLayer() : ImageLayer(false) {}
};

class FogLayer : public ImageLayer {
public:
    FogLayer() : ImageLayer(true) {}
};

// The layers the system-variable writer and the scene's frame step reach (null while no map scene exists).
extern ParallaxLayer* LiveParallaxLayer;
extern FogLayer* LiveFogLayer;

void ChangeParallaxImage();
void ChangeFogImage();
void LoadParallaxImage();
void LoadFogImage();
void UpdateParallaxScroll();
void UpdateFogScroll();
void DrawParallax();
void DrawFog();

}  // namespace Game
